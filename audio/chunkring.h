// A single-producer / single-consumer ring of fixed-size chunks of 44.1 kHz stereo float audio, each tagged
// with the play session it belongs to and the frame (from the file's beginning) where it starts.
// Thread: exactly one producer thread (the loader) calls the producer half, exactly one consumer thread
// (the audio thread) calls the consumer half; both halves are wait-free. No allocation after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace veltra::audio {

inline constexpr int kChunkFrames = 1024;

struct Chunk {
    uint32_t session = 0;   // play session the audio belongs to; the consumer drops other sessions' chunks
    int64_t firstFrame = 0; // frame of the first sample, 44.1 kHz, counted from the file's beginning
    int frames = 0;         // valid frames in data
    bool last = false;      // the stream ends after this chunk
    float data[kChunkFrames * 2];
};

class ChunkRing {
  public:
    explicit ChunkRing(int capacity) : m_capacity(capacity), m_chunks(std::make_unique<Chunk[]>(capacity)) {}
    int capacity() const { return m_capacity; }

    // Memory-ordering contract: the producer fills a chunk, then publishes it with a release store of
    // m_write; the consumer's acquire load of m_write makes the chunk's contents visible. Symmetrically the
    // consumer releases a chunk with a release store of m_read, and the producer's acquire load of m_read
    // guarantees the consumer has finished reading it before it is overwritten. Indices only grow
    // (64-bit, no wrap in practice); the slot is index % capacity.

    // Producer: the chunk to fill next, or nullptr when the ring is full.
    Chunk* writeSlot() {
        const uint64_t w = m_write.load(std::memory_order_relaxed);
        if (w - m_read.load(std::memory_order_acquire) >= uint64_t(m_capacity)) return nullptr;
        return &m_chunks[w % uint64_t(m_capacity)];
    }
    void publish() { m_write.store(m_write.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    // Producer: chunks waiting to be consumed.
    int queued() const {
        return int(m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
    }

    // Consumer: the oldest published chunk, or nullptr when none.
    Chunk* front() {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        if (r == m_write.load(std::memory_order_acquire)) return nullptr;
        return &m_chunks[r % uint64_t(m_capacity)];
    }
    // Consumer: the i-th published chunk after front (0 = front), or nullptr.
    Chunk* peek(int i) {
        const uint64_t r = m_read.load(std::memory_order_relaxed) + uint64_t(i);
        if (r >= m_write.load(std::memory_order_acquire)) return nullptr;
        return &m_chunks[r % uint64_t(m_capacity)];
    }
    void pop() { m_read.store(m_read.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  private:
    const int m_capacity;
    std::unique_ptr<Chunk[]> m_chunks;
    alignas(64) std::atomic<uint64_t> m_write{0};
    alignas(64) std::atomic<uint64_t> m_read{0};
};

} // namespace veltra::audio
