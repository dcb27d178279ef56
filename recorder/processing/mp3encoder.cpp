#include "recorder/processing/mp3encoder.h"

#include "recorder/processing/systemcalls.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <lame/lame.h>
#include <memory>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

namespace veltra::rec {

namespace {

bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Copies n bytes of `from` at `at` to the end of `to`.
bool copyRange(int from, int64_t at, int64_t n, int to) {
    std::vector<unsigned char> buf(64 * 1024);
    while (n > 0) {
        const ssize_t r = ::pread(from, buf.data(), size_t(std::min<int64_t>(n, int64_t(buf.size()))), at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !writeAll(to, buf.data(), size_t(r))) return false;
        at += r;
        n -= r;
    }
    return true;
}

struct LameFree {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};
struct SndfileClose {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// The bytes of a layer III frame without padding, and of its side information.
int frameBytes(int kbps, int rate) {
    return (rate >= 32000 ? 144000 : 72000) * kbps / rate;
}
int sideInfoBytes(int rate, int channels) {
    if (rate >= 32000) return channels == 1 ? 17 : 32;
    return channels == 1 ? 9 : 17;
}
// The frame header and LAME's header of frames, delay and padding (its Xing part with the table of
// contents, 120 bytes, and its own 36).
constexpr int kHeaderBytes = 4 + 120 + 36;

// CRC-16 (polynomial 0x8005, reflected, starting at 0), the check sum of LAME's header.
uint16_t crc16(const unsigned char* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void putBe32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Makes a header frame of another constant bitrate this stream's: the stream's bytes (from the header
// frame on) in the Xing part and in LAME's, the bitrate in LAME's, and LAME's check sum again.
bool fitHeader(unsigned char* frame, size_t size, int64_t streamBytes, int kbps, int rate, int channels) {
    const size_t xing = 4 + size_t(sideInfoBytes(rate, channels));
    if (xing + 8 > size ||
        (std::memcmp(frame + xing, "Info", 4) != 0 && std::memcmp(frame + xing, "Xing", 4) != 0))
        return false;
    const unsigned flags = frame[xing + 7];
    size_t at = xing + 8 + ((flags & 1) ? 4 : 0);
    if (flags & 2) {
        putBe32(frame + at, uint32_t(streamBytes));
        at += 4;
    }
    at += ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    if (at + 36 > size || std::memcmp(frame + at, "LAME", 4) != 0) return false;
    frame[at + 20] = uint8_t(std::min(kbps, 255));
    putBe32(frame + at + 28, uint32_t(streamBytes));
    const uint16_t crc = crc16(frame, at + 34);
    frame[at + 34] = uint8_t(crc >> 8);
    frame[at + 35] = uint8_t(crc & 0xFF);
    return true;
}

StepOutcome notDone(const QString& why) {
    return StepOutcome{StepResult::NotDone, why};
}

} // namespace

StepOutcome encodeMp3(const QString& src, const QString& dst, const Mp3Settings& settings,
                      const QString& tagSource, const Id3Tags& tags, const StepControl& control) {
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, SndfileClose> in(sf_open(local(src).c_str(), SFM_READ, &info));
    if (!in)
        return notDone(
            QStringLiteral("cannot read %1: %2").arg(src, QString::fromLatin1(sf_strerror(nullptr))));
    if (info.channels < 1 || info.channels > 2)
        return notDone(QStringLiteral("MPEG layer III cannot hold %1 channels").arg(info.channels));

    // A constant bitrate whose frames are too small for LAME's header (32 ... 56 kbit/s at 44.1 kHz: LAME
    // then writes none) gets the header of a second encoder at a larger bitrate fed the same samples:
    // the frames, the delay and the padding are the same at every constant bitrate of one rate, and the
    // stream's size and the header's check sum are set to this stream's.
    const bool borrowed = !settings.vbr && frameBytes(settings.kbps, info.samplerate) <
                                               kHeaderBytes + sideInfoBytes(info.samplerate, info.channels);
    const auto encoder = [&](bool vbr, int kbps) {
        std::unique_ptr<lame_global_flags, LameFree> g(lame_init());
        if (!g) return g;
        lame_set_in_samplerate(g.get(), info.samplerate);
        lame_set_out_samplerate(g.get(), info.samplerate);
        lame_set_num_channels(g.get(), info.channels);
        lame_set_mode(g.get(), info.channels == 1 ? MONO : JOINT_STEREO);
        if (vbr) {
            lame_set_VBR(g.get(), vbr_default);
            lame_set_VBR_quality(g.get(), float(std::clamp(settings.vbrQuality, 0, 9)));
        } else {
            lame_set_VBR(g.get(), vbr_off);
            lame_set_brate(g.get(), kbps);
        }
        lame_set_bWriteVbrTag(g.get(), 1);
        lame_set_write_id3tag_automatic(g.get(), 0);
        if (lame_init_params(g.get()) < 0 || lame_get_out_samplerate(g.get()) != info.samplerate ||
            (!vbr && lame_get_brate(g.get()) != kbps))
            g.reset();
        return g;
    };
    const std::unique_ptr<lame_global_flags, LameFree> lame = encoder(settings.vbr, settings.kbps);
    std::unique_ptr<lame_global_flags, LameFree> header;
    if (lame && borrowed) header = encoder(false, info.samplerate >= 32000 ? 128 : 64);
    if (!lame || (borrowed && !header))
        return notDone(settings.vbr ? QStringLiteral("the MPEG encoder refuses %1 Hz").arg(info.samplerate)
                                    : QStringLiteral("the MPEG encoder refuses %1 kbit/s at %2 Hz")
                                          .arg(settings.kbps)
                                          .arg(info.samplerate));

    const int fd = ::open(local(dst).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return notDone(QStringLiteral("cannot create %1: %2").arg(dst, errnoText()));
    const std::unique_ptr<int, void (*)(int*)> closeFd(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    const auto writeFailed = [&] {
        return notDone(QStringLiteral("cannot write %1: %2").arg(dst, errnoText()));
    };

    int tagFd = -1;
    if (tags.v2Bytes > 0 || tags.v1Offset >= 0)
        tagFd = ::open(local(tagSource).c_str(), O_RDONLY | O_CLOEXEC);
    const std::unique_ptr<int, void (*)(int*)> closeTag(new int(tagFd), [](int* p) {
        if (*p >= 0) ::close(*p);
        delete p;
    });
    if ((tags.v2Bytes > 0 || tags.v1Offset >= 0) && tagFd < 0)
        return notDone(QStringLiteral("cannot read the tags of %1: %2").arg(tagSource, errnoText()));
    if (tags.v2Bytes > 0 && !copyRange(tagFd, 0, tags.v2Bytes, fd)) return writeFailed();
    // The borrowed header's place: a frame of its bitrate (LAME writes the others' as their first frame).
    const int64_t headerBytes =
        borrowed ? frameBytes(info.samplerate >= 32000 ? 128 : 64, info.samplerate) : 0;
    if (headerBytes > 0) {
        const std::vector<unsigned char> zeros(size_t(headerBytes), 0);
        if (!writeAll(fd, zeros.data(), zeros.size())) return writeFailed();
    }

    constexpr int kFrames = 2500;
    std::vector<float> interleaved(size_t(kFrames * info.channels)), left(kFrames), right(kFrames);
    std::vector<unsigned char> mp3(size_t(kFrames * 5 / 4 + 7200));
    int64_t done = 0;
    int lastPercent = -1;
    for (;;) {
        if (control.cancelled()) return StepOutcome{StepResult::Aborted, {}};
        const sf_count_t got = sf_readf_float(in.get(), interleaved.data(), kFrames);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            left[size_t(i)] = interleaved[size_t(i * info.channels)];
            right[size_t(i)] = interleaved[size_t(i * info.channels + info.channels - 1)];
        }
        const int n = lame_encode_buffer_ieee_float(lame.get(), left.data(), right.data(), int(got),
                                                    mp3.data(), int(mp3.size()));
        if (n < 0) return notDone(QStringLiteral("the MPEG encoder failed (%1)").arg(n));
        if (!writeAll(fd, mp3.data(), size_t(n))) return writeFailed();
        if (header && lame_encode_buffer_ieee_float(header.get(), left.data(), right.data(), int(got),
                                                    mp3.data(), int(mp3.size())) < 0)
            return notDone(QStringLiteral("the MPEG encoder failed"));
        done += got;
        if (control.gauge && info.frames > 0) {
            const int percent = int(std::clamp<int64_t>(done * 100 / info.frames, 0, 100));
            if (percent != lastPercent) control.gauge(lastPercent = percent);
        }
    }
    const int n = lame_encode_flush(lame.get(), mp3.data(), int(mp3.size()));
    if (n < 0) return notDone(QStringLiteral("the MPEG encoder failed (%1)").arg(n));
    if (!writeAll(fd, mp3.data(), size_t(n))) return writeFailed();
    // The first frame becomes the header that states the frames, the delay and the padding.
    std::vector<unsigned char> tag(2880);
    size_t tagBytes = 0;
    if (header) {
        if (lame_encode_flush(header.get(), mp3.data(), int(mp3.size())) < 0)
            return notDone(QStringLiteral("the MPEG encoder failed"));
        tagBytes = lame_get_lametag_frame(header.get(), tag.data(), tag.size());
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (tagBytes != size_t(headerBytes) || end < 0 ||
            !fitHeader(tag.data(), tagBytes, int64_t(end) - tags.v2Bytes, settings.kbps, info.samplerate,
                       info.channels))
            return notDone(QStringLiteral("the MPEG encoder's header does not fit"));
    } else {
        tagBytes = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
    }
    if (tagBytes == 0 || tagBytes > tag.size() ||
        ::pwrite(fd, tag.data(), tagBytes, tags.v2Bytes) != ssize_t(tagBytes))
        return writeFailed();
    if (tags.v1Offset >= 0 && (::lseek(fd, 0, SEEK_END) < 0 || !copyRange(tagFd, tags.v1Offset, 128, fd)))
        return writeFailed();
    if (::fsync(fd) != 0) return writeFailed();
    return StepOutcome{StepResult::Done, {}};
}

} // namespace veltra::rec
