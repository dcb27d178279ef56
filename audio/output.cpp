/*
 * Drives an output backend that calls process to pull audio from the render source in chunks of at
 * most kScratchFrames. Each chunk is converted to 16-bit and handed to the taps. process also
 * counts the bytes played for timeMs and raises the peak for the control thread. The control side
 * moves the backend through Closed, Open, Playing and Paused, and state() turns a lost device into
 * Closed.
 */
#include "audio/output.h"

#include "audio/audioformat.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace veltra::audio {

namespace {
constexpr int kScratchFrames = 4096;
}

WaveOutput::WaveOutput(std::unique_ptr<OutputBackend> backend)
    : m_backend(std::move(backend)), m_mix(size_t(kScratchFrames) * 2) {}

WaveOutput::~WaveOutput() {
    close();
}

void WaveOutput::setSource(RenderSource* source) {
    m_source = source;
}

void WaveOutput::setBufferSize(int bytes) {
    m_bufferSize = std::max(kBytesPerFrame * 64, bytes);
}

void WaveOutput::setNumBuffers(int count) {
    m_numBuffers = std::clamp(count, 1, 256);
}

double DeviceSettings::latency() const {
    // Buffer frames times buffers over the rate, with kShortestLatency as the floor: 1024 frames
    // and 4 buffers give 4096 frames' worth of time.
    return std::max(kShortestLatency,
                    double(std::max(1, framesPerBuffer)) * std::max(1, buffers) / kSampleRate);
}

double WaveOutput::askedLatency(int bufferBytes, int buffers) {
    DeviceSettings settings;
    // This is the same floor and clamp as setBufferSize and setNumBuffers, so the figure matches
    // what open would ask for.
    settings.framesPerBuffer = std::max(kBytesPerFrame * 64, bufferBytes) / kBytesPerFrame;
    settings.buffers = std::clamp(buffers, 1, 256);
    return settings.latency();
}

void WaveOutput::setDevice(int device) {
    m_device = std::max(0, device);
}

OutputState WaveOutput::state() {
    // A lost device is noticed on the next state() call: the backend is closed and m_lost stays
    // set until a start succeeds.
    if (m_state != OutputState::Closed && m_backend->lost()) {
        m_lost = true;
        m_backend->close();
        m_state = OutputState::Closed;
    }
    return m_state;
}

bool WaveOutput::open() {
    if (state() != OutputState::Closed) return true;
    DeviceSettings settings;
    settings.device = m_device;
    settings.framesPerBuffer = m_bufferSize / kBytesPerFrame;
    settings.buffers = m_numBuffers;
    if (!m_backend->open(settings, this)) return false;
    m_state = OutputState::Open;
    return true;
}

bool WaveOutput::start() {
    if (state() == OutputState::Playing) return true;
    if (!open()) return false;
    // The played-byte count restarts with each start, so timeMs counts from here; resume keeps it.
    m_bytes.store(0, std::memory_order_relaxed);
    if (!m_backend->start()) {
        m_backend->close();
        m_state = OutputState::Closed;
        return false;
    }
    m_lost = false;
    m_state = OutputState::Playing;
    return true;
}

void WaveOutput::pause() {
    if (state() != OutputState::Playing) return;
    m_backend->stop();
    m_state = OutputState::Paused;
}

bool WaveOutput::resume() {
    // When not paused, this reports success only if the output is already playing.
    if (state() != OutputState::Paused) return state() == OutputState::Playing;
    if (!m_backend->start()) return false;
    m_state = OutputState::Playing;
    return true;
}

void WaveOutput::close() {
    if (m_state == OutputState::Closed) return;
    m_backend->close();
    m_state = OutputState::Closed;
}

bool WaveOutput::addTap(AirTap* tap) {
    for (auto& slot : m_taps) {
        // A tap already present keeps its one slot. When every slot is full, the call returns
        // false.
        if (slot.load(std::memory_order_relaxed) == tap) return true;
        if (!slot.load(std::memory_order_relaxed)) {
            // The release store pairs with the acquire load in process, so the audio thread sees a
            // fully built tap.
            slot.store(tap, std::memory_order_release);
            return true;
        }
    }
    return false;
}

int64_t WaveOutput::timeMs() const {
    return bytesPlayed() * 1000 / kBytesPerSecond;
}

void WaveOutput::prepare(int frames) {
    if (m_source) m_source->prepare(frames);
}

void WaveOutput::skip(int64_t frames) {
    // Skipped frames are counted as played, so timeMs keeps pace with the source.
    if (m_state != OutputState::Playing || frames <= 0) return;
    if (m_source) {
        for (int64_t done = 0; done < frames;) {
            const int n = int(std::min<int64_t>(kScratchFrames, frames - done));
            m_source->skip(n);
            done += n;
        }
    }
    m_bytes.fetch_add(frames * kBytesPerFrame, std::memory_order_relaxed);
}

namespace {

// The nearest integer, ties to even (lrint in the default rounding mode), with the conversion instruction
// itself where the processor has one rather than a call into the maths library for every sample.
inline int nearestInt(float v) noexcept {
#if defined(__SSE__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return int(std::lrint(v));
#endif
}

} // namespace

void WaveOutput::process(int16_t* out, int frames) noexcept {
    int done = 0, peak = 0;
    while (done < frames) {
        // m_mix holds kScratchFrames stereo frames, so a larger callback is rendered in several
        // passes.
        const int n = std::min(kScratchFrames, frames - done);
        float* mix = m_mix.data();
        if (m_source) {
            m_source->render(mix, n);
        } else {
            std::memset(mix, 0, sizeof(float) * size_t(n) * 2);
        }
        int16_t* o = out + done * 2;
        for (int i = 0; i < n * 2; ++i) {
            // The scale is 32767 after clamping, so -32768 is never produced; 0.5 gives 16383.5,
            // which rounds to 16384.
            const float v = std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f;
            o[i] = static_cast<int16_t>(nearestInt(v));
            peak = std::max(peak, std::abs(int(o[i])));
        }
        done += n;
    }
    // Taps get the whole callback buffer once, after every chunk is converted.
    for (auto& slot : m_taps)
        if (AirTap* tap = slot.load(std::memory_order_acquire)) tap->push(out, frames);
    m_bytes.fetch_add(int64_t(frames) * kBytesPerFrame, std::memory_order_relaxed);
    // Raise the peak; the control thread only ever sets it back to 0, so this ends at once.
    int seen = m_peak.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop ends once the stored peak is at
    // least this one.
    while (peak > seen && !m_peak.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
}

} // namespace veltra::audio
