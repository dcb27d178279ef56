/*
 * Runs a meter thread that wakes every kIntervalMs, drains the frames the wave output copied into
 * the tap into a libebur128 state, and publishes momentary and short-term loudness through atomics
 * that readers poll from any thread. After kQuietIntervals wakes with nothing it publishes none
 * and starts a fresh state. The constructor enables the tap and starts the thread; the destructor
 * sets the quit flag and joins it. loudnessOfSpans works apart from the meter: it reads a WAV file
 * once, front to back, and gives each span its own integrated-loudness state.
 */
#include "audio/airloudness.h"

#include "audio/output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ebur128.h>
#include <limits>
#include <memory>
#include <vector>

namespace veltra::audio {

namespace {

// Marks "no figure". figure() turns any non-finite value into nullopt, so a -infinity from
// libebur128 also reads as none.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// After this long without a block from the output, the figures are said to be none and the measurement
// starts afresh when the air returns.
constexpr int kQuietIntervals = 10;

struct StateDeleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

State newState() {
    // Two channels at 44100 Hz, matching the tap's frames. A null state is tolerated: run() checks
    // it before feeding or reading it.
    return State(ebur128_init(2, 44100, EBUR128_MODE_M | EBUR128_MODE_S));
}

} // namespace

// A tap of 32768 frames holds about 0.74 s, roughly seven 100 ms intervals, before push() starts
// dropping blocks.
AirLoudnessMeter::AirLoudnessMeter() : m_tap(1 << 15), m_momentary(kNone), m_shortTerm(kNone) {
    m_tap.setEnabled(true);
    m_thread = std::thread([this] { run(); });
}

AirLoudnessMeter::~AirLoudnessMeter() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex that run() holds while it checks m_quit and starts waiting, so the
        // notify cannot fall between the check and the wait.
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool AirLoudnessMeter::attach(WaveOutput& output) {
    return output.addTap(&m_tap);
}

std::optional<double> AirLoudnessMeter::figure(const std::atomic<double>& v) {
    const double x = v.load(std::memory_order_relaxed);
    if (!std::isfinite(x)) return std::nullopt;
    return x;
}

void AirLoudnessMeter::run() {
    State state = newState();
    // Room for the tap's whole capacity (two samples a frame), so a single pop can take everything
    // waiting.
    std::vector<int16_t> block(size_t(m_tap.capacity()) * 2);
    int64_t frames = 0; // fed since the state began
    int quiet = 0;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // Used as a timer. Timeouts and spurious wakeups both go on to drain the tap; only the
        // quit is signalled.
        m_wake.wait_for(lock, std::chrono::milliseconds(kIntervalMs));
        if (m_quit) break;
        // Measuring runs unlocked so the destructor's lock is never held up by libebur128.
        lock.unlock();
        int got = 0;
        while (const int n = m_tap.pop(block.data(), m_tap.capacity())) {
            if (state) ebur128_add_frames_short(state.get(), block.data(), size_t(n));
            got += n;
        }
        frames += got;
        // Counts wakes in a row that brought nothing: ten of them, about 1 s, trigger the reset
        // below.
        quiet = got > 0 ? 0 : quiet + 1;
        if (quiet >= kQuietIntervals) {
            // The state is replaced only if it was fed, so a long silence does not reallocate it
            // on every wake. Clearing frames makes the 400 ms and 3 s thresholds count afresh.
            if (frames > 0) state = newState();
            frames = 0;
            m_momentary.store(kNone, std::memory_order_relaxed);
            m_shortTerm.store(kNone, std::memory_order_relaxed);
        } else if (state && got > 0) {
            double m = kNone, s = kNone;
            // 44100 * 4 / 10 = 17640 frames is the 400 ms momentary window; 44100 * 3 = 132300
            // frames is the 3 s short-term one. Until enough frames are fed, the figure stays
            // none.
            if (frames >= 44100 * 4 / 10 && ebur128_loudness_momentary(state.get(), &m) != EBUR128_SUCCESS)
                m = kNone;
            if (frames >= 44100 * 3 && ebur128_loudness_shortterm(state.get(), &s) != EBUR128_SUCCESS)
                s = kNone;
            m_momentary.store(m, std::memory_order_relaxed);
            m_shortTerm.store(s, std::memory_order_relaxed);
        }
        lock.lock();
    }
}

std::vector<double> loudnessOfSpans(const std::string& wavPath, const std::vector<int64_t>& starts,
                                    const std::vector<int64_t>& ends, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = wavPath + ": " + why;
        return std::vector<double>{};
    };
    std::FILE* f = std::fopen(wavPath.c_str(), "rb");
    if (!f) return fail(std::strerror(errno));
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    unsigned char header[44];
    // Only the 44-byte canonical header passes ("data" at byte 36), and the samples are taken to
    // start right after it, at 4 bytes a frame.
    if (std::fread(header, 1, sizeof header, f) != sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 36, "data", 4) != 0)
        return fail("not a WAV file of the virtual output");
    std::vector<double> out;
    std::vector<int16_t> block(size_t(1) << 16);
    int64_t at = 0; // frames read
    bool ended = false;
    if (ends.size() != starts.size()) return fail("the spans have no ends");
    for (size_t i = 0; i < starts.size(); ++i) {
        const int64_t end = ends[i];
        // A fresh integrated-loudness state for each span; a failed init returns an empty result.
        ebur128_state* st = ebur128_init(2, 44100, EBUR128_MODE_I);
        State span(st);
        if (!span) return fail("out of memory");
        while (!ended && at < end) {
            // The block holds 32768 frames, and each read is capped at the span's end. For at = 0
            // and end = 100000, the reads are 32768, 32768, 32768 and 1696 frames.
            const int64_t want = std::min<int64_t>(int64_t(block.size() / 2), end - at);
            const size_t got = std::fread(block.data(), 4, size_t(want), f);
            if (got == 0) {
                // Once fread returns nothing, no later span reads or is fed any frames.
                ended = true;
                break;
            }
            // Frames before the first span are read past and not measured.
            if (at >= starts[i]) {
                ebur128_add_frames_short(st, block.data(), got);
            } else if (at + int64_t(got) > starts[i]) {
                // The gap between the previous span's end and this start is read and skipped. For
                // at = 32768, got = 32768 and a start of 40000, skip is 7232 frames (14464
                // samples), and 25536 frames are fed.
                const int64_t skip = starts[i] - at;
                ebur128_add_frames_short(st, block.data() + skip * 2, size_t(int64_t(got) - skip));
            }
            at += int64_t(got);
        }
        // -infinity stands when libebur128 reports no result or fails.
        double lufs = -HUGE_VAL;
        if (ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS) lufs = -HUGE_VAL;
        out.push_back(lufs);
    }
    return out;
}

} // namespace veltra::audio
