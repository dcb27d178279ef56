#include "recorder/processing/mp3encoder.h"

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

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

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

    const std::unique_ptr<lame_global_flags, LameFree> lame(lame_init());
    if (!lame) return notDone(QStringLiteral("the MPEG encoder cannot start"));
    lame_set_in_samplerate(lame.get(), info.samplerate);
    lame_set_out_samplerate(lame.get(), info.samplerate);
    lame_set_num_channels(lame.get(), info.channels);
    lame_set_mode(lame.get(), info.channels == 1 ? MONO : JOINT_STEREO);
    // A constant bitrate whose frames are too small for the header that states the delay and padding
    // (LAME then writes none: 32 ... 56 kbit/s at 44.1 kHz) is an average bitrate held at that bitrate
    // in every audio frame; its header then goes in a first frame of a larger bitrate.
    const bool pinned = !settings.vbr && frameBytes(settings.kbps, info.samplerate) <
                                             kHeaderBytes + sideInfoBytes(info.samplerate, info.channels);
    if (settings.vbr) {
        lame_set_VBR(lame.get(), vbr_default);
        lame_set_VBR_quality(lame.get(), float(std::clamp(settings.vbrQuality, 0, 9)));
    } else if (pinned) {
        lame_set_VBR(lame.get(), vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(lame.get(), settings.kbps);
        lame_set_VBR_min_bitrate_kbps(lame.get(), settings.kbps);
        lame_set_VBR_max_bitrate_kbps(lame.get(), settings.kbps);
        lame_set_VBR_hard_min(lame.get(), 1);
    } else {
        lame_set_VBR(lame.get(), vbr_off);
        lame_set_brate(lame.get(), settings.kbps);
    }
    lame_set_bWriteVbrTag(lame.get(), 1);
    lame_set_write_id3tag_automatic(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0 || lame_get_out_samplerate(lame.get()) != info.samplerate ||
        (!settings.vbr && !pinned && lame_get_brate(lame.get()) != settings.kbps))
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
    const size_t tagBytes = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
    if (tagBytes == 0 || tagBytes > tag.size() ||
        ::pwrite(fd, tag.data(), tagBytes, tags.v2Bytes) != ssize_t(tagBytes))
        return writeFailed();
    if (tags.v1Offset >= 0 && (::lseek(fd, 0, SEEK_END) < 0 || !copyRange(tagFd, tags.v1Offset, 128, fd)))
        return writeFailed();
    if (::fsync(fd) != 0) return writeFailed();
    return StepOutcome{StepResult::Done, {}};
}

} // namespace veltra::rec
