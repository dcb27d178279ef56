#include "audio/decoder_mpeg.h"

#include <algorithm>
#include <cerrno>
#include <mpg123.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace veltra::audio {

namespace {

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// The bytes libmpg123 reads: a range of an open file, read through a buffer (libmpg123 reads headers of
// 4 bytes, and single bytes while it looks for a frame; each would otherwise be a system call).
struct Source {
    int fd = -1;
    int64_t begin = 0, length = 0;
    int64_t pos = 0; // from begin
    std::vector<unsigned char> buffer = std::vector<unsigned char>(64 * 1024);
    int64_t bufferStart = 0; // from begin
    size_t buffered = 0;

    ~Source() {
        if (fd >= 0) ::close(fd);
    }

    static mpg123_ssize_t read(void* handle, void* out, size_t n) {
        auto& s = *static_cast<Source*>(handle);
        auto* dst = static_cast<unsigned char*>(out);
        size_t done = 0;
        while (done < n && s.pos < s.length) {
            if (s.pos >= s.bufferStart && s.pos < s.bufferStart + int64_t(s.buffered)) {
                const size_t offset = size_t(s.pos - s.bufferStart);
                const size_t take = std::min(n - done, s.buffered - offset);
                std::copy_n(s.buffer.data() + offset, take, dst + done);
                done += take;
                s.pos += int64_t(take);
                continue;
            }
            const size_t want = size_t(std::min<int64_t>(int64_t(s.buffer.size()), s.length - s.pos));
            const ssize_t got = ::pread(s.fd, s.buffer.data(), want, off_t(s.begin + s.pos));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                s.buffered = 0;
                if (got < 0 && done == 0) return -1;
                break;
            }
            s.bufferStart = s.pos;
            s.buffered = size_t(got);
        }
        return mpg123_ssize_t(done);
    }

    static off_t seek(void* handle, off_t offset, int whence) {
        auto& s = *static_cast<Source*>(handle);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.pos : s.length;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
        if (base + offset < 0) return -1;
        s.pos = base + offset;
        return off_t(s.pos);
    }
};

class MpegDecoder final : public Decoder {
  public:
    MpegDecoder(mpg123_handle* handle, std::unique_ptr<Source> source)
        : m_handle(handle), m_source(std::move(source)) {}
    ~MpegDecoder() override {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }

    // Reads the first frame's format, scans the whole stream for its exact length and decodes the
    // first frames: a stream that yields no audio is refused here rather than ending as soon as it plays.
    bool open(std::string& why) {
        auto fail = [&](const char* what) {
            why = std::string(what) + ": " + mpg123_strerror(m_handle);
            return false;
        };
        if (mpg123_replace_reader_handle(m_handle, &Source::read, &Source::seek, nullptr) != MPG123_OK ||
            mpg123_open_handle(m_handle, m_source.get()) != MPG123_OK)
            return fail("MPEG audio cannot be opened");
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK)
            return fail("no MPEG audio frame");
        if (mpg123_scan(m_handle) != MPG123_OK) return fail("MPEG audio cannot be scanned");
        const off_t length = mpg123_length(m_handle);
        if (length <= 0 || rate <= 0 || channels <= 0) {
            why = "MPEG audio without a length";
            return false;
        }
        m_info.frames = length;
        m_info.sampleRate = int(rate);
        m_info.channels = channels;
        m_info.mpeg = true;
        m_info.description = "Mpeg";
        if (!seek(0)) return fail("MPEG audio cannot seek");
        std::vector<float> first(size_t(1152) * size_t(channels));
        if (read(first.data(), 1152) <= 0) {
            why = "no audio could be decoded from the MPEG frames";
            return false;
        }
        if (!seek(0)) return fail("MPEG audio cannot seek");
        return true;
    }

    bool seek(int64_t frame) override {
        frame = std::clamp<int64_t>(frame, 0, m_info.frames);
        if (mpg123_seek(m_handle, off_t(frame), SEEK_SET) < 0) return false;
        m_pos = frame;
        m_formatChanged = false;
        return true;
    }

    int64_t read(float* out, int64_t frames) override {
        if (m_formatChanged) return 0;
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
                if (channels != m_info.channels || rate != m_info.sampleRate) {
                    // A stream that changes its format is not followed: it ends here.
                    m_formatChanged = true;
                    break;
                }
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
    std::unique_ptr<Source> m_source; // read by m_handle until it is closed
    int64_t m_pos = 0;
    bool m_formatChanged = false; // the stream changed its rate or channels: nothing more is read
};

} // namespace

std::unique_ptr<Decoder> openMpegDecoder(int fd, int64_t begin, int64_t end, std::string& why) {
    auto source = std::make_unique<Source>();
    source->fd = fd;
    source->begin = begin;
    source->length = std::max<int64_t>(0, end - begin);
    initOnce();
    int err = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &err);
    if (!handle) {
        why = std::string("libmpg123: ") + mpg123_plain_strerror(err);
        return nullptr;
    }
    auto decoder = std::make_unique<MpegDecoder>(handle, std::move(source));
    // Quiet before anything is read: libmpg123 otherwise prints its complaints about damaged streams on
    // stderr. Garbage must not pass for audio: give up when no frame header is found near the start.
    long flags = 0;
    if (mpg123_param2(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0) != MPG123_OK ||
        mpg123_param2(handle, MPG123_RESYNC_LIMIT, 4096, 0) != MPG123_OK ||
        mpg123_getparam2(handle, MPG123_FLAGS, &flags, nullptr) != MPG123_OK || !(flags & MPG123_QUIET)) {
        why = std::string("libmpg123 settings: ") + mpg123_strerror(handle);
        return nullptr;
    }
    // One output encoding for every rate: 32-bit float, the stream's own channel count.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (!decoder->open(why)) return nullptr;
    return decoder;
}

} // namespace veltra::audio
