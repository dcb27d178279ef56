#include "audio/decoder_mpeg.h"

#include <algorithm>
#include <mpg123.h>
#include <mutex>

namespace veltra::audio {

namespace {

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class MpegDecoder final : public Decoder {
  public:
    explicit MpegDecoder(mpg123_handle* handle) : m_handle(handle) {}
    ~MpegDecoder() override {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }

    // Reads the first frame's format and scans the whole stream for its exact length.
    bool open(const std::string& path) {
        if (mpg123_open(m_handle, path.c_str()) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (mpg123_scan(m_handle) != MPG123_OK) return false;
        const off_t length = mpg123_length(m_handle);
        if (length <= 0 || rate <= 0 || channels <= 0) return false;
        if (mpg123_seek(m_handle, 0, SEEK_SET) < 0) return false;
        m_info.frames = length;
        m_info.sampleRate = int(rate);
        m_info.channels = channels;
        m_info.mpeg = true;
        m_info.description = "Mpeg";
        return true;
    }

    bool seek(int64_t frame) override {
        frame = std::clamp<int64_t>(frame, 0, m_info.frames);
        if (mpg123_seek(m_handle, off_t(frame), SEEK_SET) < 0) return false;
        m_pos = frame;
        return true;
    }

    int64_t read(float* out, int64_t frames) override {
        frames = std::min(frames, m_info.frames - m_pos);
        int64_t total = 0;
        const size_t frameBytes = sizeof(float) * size_t(m_info.channels);
        // A new format is announced once per stream (and after a seek); the data follows on the next call.
        for (int attempts = 0; total < frames && attempts < 64; ++attempts) {
            size_t done = 0;
            const int rc =
                mpg123_read(m_handle, reinterpret_cast<unsigned char*>(out + total * m_info.channels),
                            size_t(frames - total) * frameBytes, &done);
            total += int64_t(done / frameBytes);
            if (rc == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(m_handle, &rate, &channels, &encoding);
                if (channels != m_info.channels) return total; // a changing stream is not followed
                continue;
            }
            if (rc == MPG123_OK && done > 0) attempts = 0;
            if (rc != MPG123_OK) break; // MPG123_DONE or an error
        }
        m_pos += total;
        return total;
    }

  private:
    mpg123_handle* m_handle;
    int64_t m_pos = 0;
};

} // namespace

std::unique_ptr<Decoder> openMpegDecoder(const std::string& path) {
    initOnce();
    int err = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &err);
    if (!handle) return nullptr;
    auto decoder = std::make_unique<MpegDecoder>(handle);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    // Garbage must not pass for audio: give up when no frame header is found near the start.
    mpg123_param(handle, MPG123_RESYNC_LIMIT, 4096, 0);
    // One output encoding for every rate: 32-bit float, the stream's own channel count.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (!decoder->open(path)) return nullptr;
    return decoder;
}

} // namespace veltra::audio
