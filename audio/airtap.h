// A copy of what the wave output plays, for the internet stream: a single-producer / single-consumer ring
// of 44.1 kHz 16-bit stereo frames. The output's audio thread pushes every block it plays (wait-free: no
// lock, allocation or logging); the stream's own thread pops them to encode and send. When the stream falls
// behind and the ring is full, the block is dropped and counted: the sound card never waits for the stream.
//
// Thread: push() on the audio thread only; everything else on the consumer thread (enabled() and dropped()
// from any thread).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace veltra::audio {

class AirTap {
  public:
    // About 3 s of audio by default.
    explicit AirTap(int capacityFrames = 1 << 17)
        : m_capacity(capacityFrames), m_samples(std::make_unique<int16_t[]>(size_t(capacityFrames) * 2)) {}
    AirTap(const AirTap&) = delete;
    AirTap& operator=(const AirTap&) = delete;

    int capacity() const { return m_capacity; }

    // Audio thread: appends frames when the consumer is listening; a block that does not fit whole is
    // dropped and counted.
    void push(const int16_t* samples, int frames) noexcept {
        if (!m_enabled.load(std::memory_order_acquire) || frames <= 0) return;
        const uint64_t w = m_write.load(std::memory_order_relaxed);
        const uint64_t r = m_read.load(std::memory_order_acquire);
        if (w - r + uint64_t(frames) > uint64_t(m_capacity)) {
            m_dropped.fetch_add(frames, std::memory_order_relaxed);
            return;
        }
        copyIn(w, samples, frames);
        m_write.store(w + uint64_t(frames), std::memory_order_release);
    }

    // Consumer: starts or stops listening. Starting discards what was left from before.
    void setEnabled(bool on) {
        if (on) m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release);
        m_enabled.store(on, std::memory_order_release);
    }
    bool enabled() const { return m_enabled.load(std::memory_order_acquire); }

    // Consumer: frames waiting.
    int available() const {
        return int(m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed));
    }
    // Consumer: takes up to maxFrames into out; returns the frames taken.
    int pop(int16_t* out, int maxFrames) {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const int n = std::min(maxFrames, int(m_write.load(std::memory_order_acquire) - r));
        if (n <= 0) return 0;
        const uint64_t first = r % uint64_t(m_capacity);
        const int head = int(std::min<uint64_t>(uint64_t(n), uint64_t(m_capacity) - first));
        std::memcpy(out, &m_samples[first * 2], sizeof(int16_t) * size_t(head) * 2);
        if (head < n) std::memcpy(out + head * 2, &m_samples[0], sizeof(int16_t) * size_t(n - head) * 2);
        m_read.store(r + uint64_t(n), std::memory_order_release);
        return n;
    }
    // Consumer: throws away what is waiting (the stream is not connected).
    void discard() { m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release); }

    // Frames dropped because the ring was full.
    int64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

  private:
    void copyIn(uint64_t w, const int16_t* samples, int frames) noexcept {
        const uint64_t first = w % uint64_t(m_capacity);
        const int head = int(std::min<uint64_t>(uint64_t(frames), uint64_t(m_capacity) - first));
        std::memcpy(&m_samples[first * 2], samples, sizeof(int16_t) * size_t(head) * 2);
        if (head < frames)
            std::memcpy(&m_samples[0], samples + head * 2, sizeof(int16_t) * size_t(frames - head) * 2);
    }

    const int m_capacity;
    std::unique_ptr<int16_t[]> m_samples;
    // Memory order: the producer writes samples, then publishes them by a release store of m_write; the
    // consumer's acquire load makes them visible. The consumer frees space by a release store of m_read.
    alignas(64) std::atomic<uint64_t> m_write{0};
    alignas(64) std::atomic<uint64_t> m_read{0};
    alignas(64) std::atomic<bool> m_enabled{false};
    std::atomic<int64_t> m_dropped{0};
};

} // namespace veltra::audio
