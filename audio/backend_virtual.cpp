/*
 * Renders audio on demand rather than on a clock: each render call pulls blocks of interleaved
 * 16-bit stereo samples from the callback and can copy them into a caller's vector and a WAV file.
 * setWavFile starts the file with a header whose sizes are zero. Each render call appends samples
 * and then rewrites both sizes. open, start, stop and close only set the callback and the started
 * flag, which render checks before producing anything.
 */
#include "audio/audioformat.h"
#include "audio/outputbackend.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace veltra::audio {

namespace {
// Largest block passed to the callback at once; 2500 frames render as blocks of 1024, 1024 and
// 452.
constexpr int kBlockFrames = 1024;

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Loops over partial writes and returns false as soon as write reports an error or writes nothing.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The 44-byte header of a 16-bit stereo 44.1 kHz PCM WAV file holding dataBytes of samples.
void wavHeader(unsigned char* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes: the 36 remaining header bytes plus
    // the data.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, kChannels);
    put32(h + 24, kSampleRate);
    put32(h + 28, kBytesPerSecond);
    put16(h + 32, kBytesPerFrame);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}
} // namespace

// One block of interleaved stereo samples, two per frame.
VirtualBackend::VirtualBackend() : m_block(size_t(kBlockFrames) * 2) {}

VirtualBackend::~VirtualBackend() {
    finishWav();
}

bool VirtualBackend::setWavFile(const std::string& path) {
    finishWav();
    // An empty path only ends any current file.
    if (path.empty()) return true;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) return false;
    unsigned char header[44];
    wavHeader(header, 0);
    m_wavFrames = 0;
    // On a failed header write the descriptor is closed, but the partial file stays on disk.
    if (!writeAll(m_fd, header, sizeof header)) {
        finishWav();
        return false;
    }
    return true;
}

// Flushes and closes only; the sizes in the header were already rewritten by the last render.
void VirtualBackend::finishWav() {
    if (m_fd < 0) return;
    ::fsync(m_fd);
    ::close(m_fd);
    m_fd = -1;
}

int64_t VirtualBackend::render(int64_t frames, std::vector<int16_t>* capture) {
    if (!m_started || !m_callback || m_lost) return 0;
    int64_t done = 0;
    while (done < frames) {
        const int n = int(std::min<int64_t>(kBlockFrames, frames - done));
        m_callback->prepare(n);
        m_callback->process(m_block.data(), n);
        // Appends n*2 samples, one pair per frame.
        if (capture) capture->insert(capture->end(), m_block.begin(), m_block.begin() + n * 2);
        if (m_fd >= 0) {
            // Samples are little-endian 16-bit on every machine we build for.
            if (writeAll(m_fd, m_block.data(), size_t(n) * kBytesPerFrame)) m_wavFrames += n;
        }
        done += n;
    }
    if (m_fd >= 0) {
        // The sizes follow the data, so the file stays readable whatever happens next. A WAV file holds
        // at most 4 GB; beyond that the sizes stay at their maximum.
        const uint64_t bytes = std::min<uint64_t>(uint64_t(m_wavFrames) * kBytesPerFrame, 0xFFFFFFFFull - 36);
        // With m_wavFrames at 1000 the data size is 1000*kBytesPerFrame and the RIFF size is 36
        // more; the clamp keeps that sum within 32 bits.
        unsigned char size[4];
        put32(size, uint32_t(36 + bytes));
        (void)::pwrite(m_fd, size, 4, 4);
        put32(size, uint32_t(bytes));
        (void)::pwrite(m_fd, size, 4, 40);
    }
    return done;
}

bool VirtualBackend::open(const DeviceSettings&, DeviceCallback* callback) {
    if (m_lost) return false;
    m_callback = callback;
    return true;
}

bool VirtualBackend::start() {
    // Starting succeeds only after open has supplied a callback.
    m_started = m_callback != nullptr;
    return m_started;
}

void VirtualBackend::stop() {
    m_started = false;
}

// Clearing the callback makes render return 0 until open is called again.
void VirtualBackend::close() {
    m_started = false;
    m_callback = nullptr;
}

} // namespace veltra::audio
