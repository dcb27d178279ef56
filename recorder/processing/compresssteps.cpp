// The compression steps: a PCM WAVE file written again through libsndfile's writers or the MPEG encoder.
#include "recorder/processing/audiosteps.h"
#include "recorder/processing/mp3encoder.h"
#include "recorder/processing/stepsupport.h"
#include "recorder/processing/systemcalls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

namespace veltra::rec {

using namespace steps;

namespace {

// A block codec pads its last block; the "fact" chunk states the true number of frames, which players
// trust only when it lies within the last block (libsndfile's IMA ADPCM writer stores another number).
bool writeFactFrames(int fd, int64_t frames) {
    std::array<unsigned char, 512> head{};
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    if (n < 12) return false;
    for (ssize_t at = 12; at + 8 <= n;) {
        const uint32_t size = uint32_t(head[size_t(at + 4)]) | uint32_t(head[size_t(at + 5)]) << 8 |
                              uint32_t(head[size_t(at + 6)]) << 16 | uint32_t(head[size_t(at + 7)]) << 24;
        if (std::memcmp(head.data() + at, "fact", 4) == 0 && size >= 4) {
            char value[4];
            put32(value, uint32_t(frames));
            return ::pwrite(fd, value, 4, at + 8) == 4;
        }
        if (std::memcmp(head.data() + at, "data", 4) == 0) break;
        at += 8 + ssize_t(size) + ssize_t(size & 1);
    }
    return true; // no fact chunk: nothing to state
}

// Gives out the texts libsndfile reads from tagSource (title, artist, album ...: Vorbis comments of FLAC
// and Ogg, the INFO list of WAVE); before the first samples are written.
void copyTexts(const QString& tagSource, SNDFILE* out) {
    SF_INFO info{};
    SNDFILE* in = sf_open(local(tagSource).c_str(), SFM_READ, &info);
    if (!in) return;
    for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id) {
        if (const char* text = sf_get_string(in, id); text && *text) sf_set_string(out, id, text);
    }
    sf_close(in);
}

// Writes PCM WAVE src into dst with libsndfile's writer of sfFormat (major and sub-format); vorbisQuality
// (0 ... 1) when not negative; the texts of tagSource when given.
StepOutcome sndfileWrite(const QString& srcPath, const QString& dst, int sfFormat, const QString& description,
                         double vorbisQuality, const StepControl& control, const QString& tagSource = {}) {
    SF_INFO inInfo{};
    SNDFILE* in = sf_open(local(srcPath).c_str(), SFM_READ, &inInfo);
    if (!in)
        return notDone(
            QStringLiteral("cannot read %1: %2").arg(srcPath, QString::fromLatin1(sf_strerror(nullptr))));
    struct CloseIn {
        SNDFILE* f;
        ~CloseIn() { sf_close(f); }
    } closeIn{in};

    Fd fd(::open(local(dst).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return notDone(QStringLiteral("cannot create %1: %2").arg(dst, errnoText()));
    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = sfFormat;
    if (!sf_format_check(&outInfo))
        return notDone(QStringLiteral("%1 cannot hold %2 Hz, %3 channels")
                           .arg(description)
                           .arg(inInfo.samplerate)
                           .arg(inInfo.channels));
    SNDFILE* out = sf_open_fd(fd.get(), SFM_WRITE, &outInfo, SF_FALSE);
    if (!out)
        return notDone(
            QStringLiteral("cannot write %1: %2").arg(dst, QString::fromLatin1(sf_strerror(nullptr))));
    if (!tagSource.isEmpty()) copyTexts(tagSource, out);
    bool closed = false;
    auto closeOut = [&] {
        if (closed) return 0;
        closed = true;
        return sf_close(out);
    };
    struct CloseOut {
        std::function<int()> f;
        ~CloseOut() { f(); }
    } closeGuard{closeOut};

    if (vorbisQuality >= 0) {
        // libsndfile's level is 1 - the encoder's quality.
        double level = std::clamp(1.0 - vorbisQuality, 0.0, 1.0);
        if (!sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level))
            return notDone(QStringLiteral("the Vorbis encoder refuses the quality %1").arg(vorbisQuality));
    }
    // Blocks of 10 000 bytes of 16-bit stereo.
    const int64_t kFrames = 2500;
    std::vector<int> buf(size_t(kFrames * inInfo.channels));
    Gauge gauge(control, inInfo.frames, true);
    int64_t done = 0;
    for (;;) {
        if (control.cancelled()) return aborted();
        const sf_count_t got = sf_readf_int(in, buf.data(), kFrames);
        if (got <= 0) break;
        if (sf_writef_int(out, buf.data(), got) != got)
            return notDone(
                QStringLiteral("cannot write %1: %2").arg(dst, QString::fromLatin1(sf_strerror(out))));
        done += got;
        gauge.set(done);
    }
    if (closeOut() != 0) return notDone(QStringLiteral("cannot finish %1").arg(dst));
    const int sub = sfFormat & SF_FORMAT_SUBMASK;
    if ((sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
        (sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM)) {
        if (!writeFactFrames(fd.get(), done))
            return notDone(QStringLiteral("cannot write %1: %2").arg(dst, errnoText()));
    }
    if (::fsync(fd.get()) != 0) return notDone(QStringLiteral("cannot write %1: %2").arg(dst, errnoText()));
    return finished();
}

} // namespace

StepOutcome compressFile(const QString& srcPath, const QString& dst, const CompressionFormat& format,
                         const StepControl& control, const QString& tagSource) {
    if (format.kind == CompressionFormat::Mp3) {
        Mp3Settings settings;
        settings.kbps = format.kbps;
        return encodeMp3(srcPath, dst, settings, tagSource,
                         tagSource.isEmpty() ? Id3Tags{} : id3TagsOf(tagSource), control);
    }
    return sndfileWrite(srcPath, dst, format.sndfileFormat(), format.description(), -1, control);
}

StepOutcome recompressFile(const QString& srcPath, const QString& dst, const KeptFormat& format,
                           const QString& tagSource, const StepControl& control) {
    if (format.kind == KeptFormat::Mp3)
        return encodeMp3(srcPath, dst, format.mp3, tagSource, format.tags, control);
    const bool vorbis = (format.sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
    return sndfileWrite(srcPath, dst, format.sndfileFormat, QStringLiteral("the track's format"),
                        vorbis ? format.vorbisQuality : -1, control, tagSource);
}

} // namespace veltra::rec
