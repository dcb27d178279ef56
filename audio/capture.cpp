// Recording: the recorder that joins the capture stream and the WAVE file through a ring and a writer
// thread.
#include "audio/capture.h"

#include "audio/audioformat.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace veltra::audio {

// ---------------------------------------------------------------------------------------------------------
// The recorder.

namespace {

// Single producer (the input's thread), single consumer (the writer thread), 16-bit samples.
// The producer publishes samples with a release store of m_written, the consumer frees space with a
// release store of m_read; each side reads the other's counter with acquire.
class SampleRing {
  public:
    explicit SampleRing(size_t capacityPow2) : m_samples(capacityPow2), m_mask(capacityPow2 - 1) {}
    void reset() { m_written.store(0), m_read.store(0); }
    // Producer: all or nothing.
    bool push(const int16_t* samples, size_t count) {
        const uint64_t w = m_written.load(std::memory_order_relaxed);
        const uint64_t r = m_read.load(std::memory_order_acquire);
        if (m_samples.size() - (w - r) < count) return false;
        const size_t at = static_cast<size_t>(w) & m_mask;
        const size_t first = std::min(count, m_samples.size() - at);
        std::memcpy(&m_samples[at], samples, first * sizeof(int16_t));
        std::memcpy(&m_samples[0], samples + first, (count - first) * sizeof(int16_t));
        m_written.store(w + count, std::memory_order_release);
        return true;
    }
    // Consumer: the contiguous run of readable samples, then release it.
    std::pair<const int16_t*, size_t> readable() const {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const uint64_t w = m_written.load(std::memory_order_acquire);
        const size_t at = static_cast<size_t>(r) & m_mask;
        return {&m_samples[at], std::min(static_cast<size_t>(w - r), m_samples.size() - at)};
    }
    void release(size_t count) {
        m_read.store(m_read.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

  private:
    std::vector<int16_t> m_samples;
    size_t m_mask;
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_read{0};
};

constexpr size_t kRingSamples = size_t{1} << 22; // about 47 s of stereo
constexpr auto kCommitEvery = std::chrono::seconds(1);

} // namespace

class Capture::Impl : public InputSink {
  public:
    explicit Impl(const QString& server) : m_input(*this, server), m_ring(kRingSamples) {}

    // Input thread, wait-free.
    void onInput(const int16_t* samples, int64_t frames) override {
        if (m_ring.push(samples, static_cast<size_t>(frames) * kChannels))
            m_frames.fetch_add(frames, std::memory_order_relaxed);
        else
            m_lost.fetch_add(frames, std::memory_order_relaxed);
    }

    void writerLoop();

    PulseInput m_input;
    SampleRing m_ring;
    WavFileWriter m_wav;
    std::thread m_writer;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_writeFailed{false};
    std::atomic<int64_t> m_frames{0};
    std::atomic<int64_t> m_lost{0};
    mutable std::mutex m_errorMutex;
    QString m_error;
    std::atomic<bool> m_recording{false};
};

// Writer thread: drains the ring into the file and commits about once a second; after stop, drains the
// rest and completes the file.
void Capture::Impl::writerLoop() {
    auto lastCommit = std::chrono::steady_clock::now();
    for (;;) {
        const bool stopping = !m_running.load(std::memory_order_acquire);
        for (auto [data, count] = m_ring.readable(); count > 0; std::tie(data, count) = m_ring.readable()) {
            if (!m_writeFailed.load() && !m_wav.write(data, static_cast<int64_t>(count / kChannels))) {
                std::lock_guard lock(m_errorMutex);
                m_error = m_wav.errorString();
                m_writeFailed = true;
            }
            m_ring.release(count);
        }
        if (stopping) break;
        if (std::chrono::steady_clock::now() - lastCommit >= kCommitEvery) {
            if (!m_writeFailed.load() && !m_wav.commit()) {
                std::lock_guard lock(m_errorMutex);
                m_error = m_wav.errorString();
                m_writeFailed = true;
            }
            lastCommit = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!m_wav.close() && !m_writeFailed.load()) {
        std::lock_guard lock(m_errorMutex);
        m_error = m_wav.errorString();
        m_writeFailed = true;
    }
}

Capture::Capture(const QString& server) : m_impl(std::make_unique<Impl>(server)) {}

Capture::~Capture() {
    stop();
}

bool Capture::start(const QString& path, const QString& device) {
    stop();
    Impl& d = *m_impl;
    d.m_ring.reset();
    d.m_frames = 0;
    d.m_lost = 0;
    d.m_writeFailed = false;
    {
        std::lock_guard lock(d.m_errorMutex);
        d.m_error.clear();
    }
    // The input first: a file is created (or emptied) only once there is something to record into it.
    if (!d.m_input.open(device)) {
        std::lock_guard lock(d.m_errorMutex);
        d.m_error = d.m_input.errorString();
        return false;
    }
    if (!d.m_wav.open(path)) {
        d.m_input.close();
        std::lock_guard lock(d.m_errorMutex);
        d.m_error = d.m_wav.errorString();
        return false;
    }
    d.m_running = true;
    d.m_writer = std::thread([&d] { d.writerLoop(); });
    d.m_recording = true;
    return true;
}

bool Capture::stop() {
    Impl& d = *m_impl;
    if (!d.m_recording) return true;
    d.m_input.close(); // no more frames after this
    d.m_running.store(false, std::memory_order_release);
    d.m_writer.join();
    d.m_recording = false;
    return !d.m_writeFailed.load();
}

bool Capture::isRecording() const {
    return m_impl->m_recording;
}
int64_t Capture::positionMs() const {
    return framesToMs(m_impl->m_frames.load(std::memory_order_relaxed));
}
int64_t Capture::lostFrames() const {
    return m_impl->m_lost.load(std::memory_order_relaxed);
}
bool Capture::hasFailed() const {
    return m_impl->m_writeFailed.load() || m_impl->m_input.hasFailed();
}

QString Capture::errorString() const {
    std::lock_guard lock(m_impl->m_errorMutex);
    if (m_impl->m_error.isEmpty() && m_impl->m_input.hasFailed())
        return QStringLiteral("The input device stopped delivering sound");
    return m_impl->m_error;
}

} // namespace veltra::audio
