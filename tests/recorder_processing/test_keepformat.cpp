// Processing keeps what it was not asked to change: a normalize or keep range of a WAVE file of 16 or 24
// bits or of floats, of FLAC, Ogg Vorbis or MP3 gives back the same container, sample format, rate and
// channels (an MP3 at its own bitrate, its ID3 tags kept); the timing stays exact to the millisecond (the
// decoded length and the place of a click) at every MP3 bitrate the chooser offers; a compression asked
// for still gives what was asked. Files are made here (libsndfile, lame) and read back by the real
// decoders.
#include "audio/audiotestutil.h"
#include "audio/decoder.h"
#include "recorder/processing/pipeline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <sndfile.h>

using namespace veltra;
using namespace veltra::rec;
namespace at = veltra::audio::test;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A quiet 440 Hz tone with a click: 2 ms of 2 kHz at 0.9 of full scale, Hann-windowed, centred at clickMs.
at::Signal toneWithClick(int rate, int64_t clickMs) {
    // burst is 2 ms of samples (rate / 500, so 88 at 44100 Hz), and first puts the burst's middle
    // at clickMs. For example, clickMs 1000 at 44100 Hz gives first = 44100 - 44 = 44056.
    const int64_t burst = rate / 500, first = clickMs * rate / 1000 - burst / 2;
    return [=](int64_t i, int) {
        double v = 0.05 * std::sin(2 * std::numbers::pi * 440 * double(i) / rate);
        // The Hann window 0.5 * (1 - cos 2πt) rises from 0 to 1 at t = 0.5 and falls back, so the
        // loudest sample lies near the burst's centre. The peak 0.05 + 0.9 stays below full scale.
        if (i >= first && i < first + burst) {
            const double t = double(i - first) / double(burst);
            v += 0.9 * 0.5 * (1 - std::cos(2 * std::numbers::pi * t)) *
                 std::sin(2 * std::numbers::pi * 2000 * double(i - first) / rate);
        }
        return v;
    };
}

// Only the first channel is kept. It is enough to time the decoded length and the click.
struct Decoded {
    audio::FileInfo info;
    std::vector<float> left; // the first channel
};

Decoded decodeFile(const QString& path) {
    Decoded d;
    auto dec = audio::openDecoder(path.toStdString());
    // An unopenable file gives an empty Decoded with default info, so the length and click checks
    // that follow fail instead of the test stopping.
    if (!dec) return d;
    d.info = dec->info();
    const int ch = d.info.channels;
    // read counts frames into a buffer of 4096 interleaved frames, and i * ch is the first
    // channel's sample of frame i.
    std::vector<float> buf(size_t(4096) * size_t(ch));
    for (;;) {
        const int64_t n = dec->read(buf.data(), 4096);
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i)
            d.left.push_back(buf[size_t(i * ch)]);
    }
    return d;
}

// Where the loudest sample lies, in ms (fractional).
double clickAtMs(const Decoded& d) {
    // The strict > keeps the earliest of equal maxima. The index becomes milliseconds through the
    // rate: index 44100 at 44100 Hz is 1000 ms.
    size_t best = 0;
    for (size_t i = 0; i < d.left.size(); ++i)
        if (std::fabs(d.left[i]) > std::fabs(d.left[best])) best = i;
    return double(best) * 1000.0 / d.info.sampleRate;
}

// Length from the frame count: 88200 frames at 44100 Hz give 2000 ms.
double decodedMs(const Decoded& d) {
    return double(d.left.size()) * 1000.0 / d.info.sampleRate;
}

// A file of the signal written by libsndfile with a title (a Vorbis comment of FLAC and Ogg).
bool writeTitled(const QString& path, int format, int rate, int channels, int64_t frames,
                 const at::Signal& signal, const char* title) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // SFM_WRITE takes rate, channels and format from info; a format libsndfile cannot write makes
    // sf_open fail and the function return false.
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    // The title is set before any frame is written.
    sf_set_string(f, SF_STR_TITLE, title);
    std::vector<double> frame(static_cast<size_t>(channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < channels; ++ch)
            frame[size_t(ch)] = signal(i, ch);
        // One frame at a time, in doubles where full scale is 1.0, as Signal returns them.
        sf_writef_double(f, frame.data(), 1);
    }
    // sf_close returning 0 is the only success check of the writes.
    return sf_close(f) == 0;
}

// A file without a title, or one that cannot be opened, gives an empty string, which never equals
// the expected title.
QString titleOf(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return {};
    const char* t = sf_get_string(f, SF_STR_TITLE);
    const QString title = t ? QString::fromUtf8(t) : QString();
    sf_close(f);
    return title;
}

SF_INFO sndfileInfo(const QString& path) {
    // Zeroed, so an unreadable file gives format 0, samplerate 0 and channels 0, and these never
    // match a real case.
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (f) sf_close(f);
    return info;
}

// The peak of a file read through libsndfile as floats (full scale 1.0).
double peakOf(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // -1 for an unreadable file lies below every peak the tests expect.
    if (!f) return -1;
    std::vector<double> buf(size_t(4096) * size_t(info.channels));
    double peak = 0;
    for (sf_count_t n; (n = sf_readf_double(f, buf.data(), 4096)) > 0;)
        for (sf_count_t i = 0; i < n * info.channels; ++i)
            peak = std::max(peak, std::fabs(buf[size_t(i)]));
    sf_close(f);
    return peak;
}

// The nominal bitrate of an Ogg Vorbis file's identification header (bit/s).
int vorbisNominal(const QString& path) {
    // Only the first 4096 bytes are searched. The nominal bitrate is the 32-bit little-endian
    // field 20 bytes past the packet start: 7 bytes of packet type and name, 4 of version, 1 of
    // channels, 4 of rate and 4 of maximum bitrate. Any file without that packet, such as WAV or
    // FLAC, gives -1, and the caller then skips its bitrate check.
    const QByteArray b = bytesOf(path).left(4096);
    const qsizetype at = b.indexOf(QByteArray("\x01vorbis", 7));
    if (at < 0 || at + 24 > b.size()) return -1;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at + 20);
    return int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// What the frame headers of an MP3 file say.
struct Mp3Frames {
    // The rate of the last frame walked.
    int rate = 0;
    std::set<int> kbps; // of the audio frames (not of the first frame's Info or Xing header)
    QByteArray header;  // "Info", "Xing" or empty
    // These count only audio frames and their bytes, from which the average bitrate of a variable
    // file is worked out.
    int64_t count = 0, bytes = 0;
    // The raw tag bytes, so a test can compare them byte for byte before and after processing.
    QByteArray id3v2, id3v1;
};

Mp3Frames mp3FramesOf(const QString& path) {
    // Indexed by the header's 4-bit bitrate field. Entries 0 and 15 are rejected by the loop
    // below, not used.
    static const int kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kRates[3] = {44100, 48000, 32000};
    const QByteArray b = bytesOf(path);
    Mp3Frames m;
    qsizetype at = 0;
    if (b.startsWith("ID3")) {
        const auto* p = reinterpret_cast<const uchar*>(b.constData());
        // The ID3v2 size is four bytes of 7 bits each, counted after the 10-byte tag header. For
        // example, size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the first frame starts at byte
        // 267.
        at = 10 + (qsizetype(p[6]) << 21 | qsizetype(p[7]) << 14 | qsizetype(p[8]) << 7 | qsizetype(p[9]));
        m.id3v2 = b.left(at);
    }
    qsizetype end = b.size();
    // An ID3v1 tag is the last 128 bytes, starting with "TAG". It is cut off so the frame walk
    // stops before it.
    if (b.size() >= 128 && b.mid(b.size() - 128, 3) == "TAG") {
        m.id3v1 = b.right(128);
        end -= 128;
    }
    // Walks frame after frame from the end of the ID3v2 tag. first marks only the first header
    // walked.
    for (bool first = true; at + 4 <= end; first = false) {
        const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
        // Layer III of MPEG-1 (the chooser's bitrates) or MPEG-2.
        const bool mpeg1 = (p[1] & 0xFE) == 0xFA, mpeg2 = (p[1] & 0xFE) == 0xF2;
        // The walk ends at the first bytes that are no valid header: no sync byte, another version
        // or layer, a bitrate index of 0 or 15, or the reserved rate index 3.
        if (p[0] != 0xFF || !(mpeg1 || mpeg2) || (p[2] >> 4) == 0 || (p[2] >> 4) == 15 ||
            ((p[2] >> 2) & 3) == 3)
            break;
        const int kbps = (mpeg1 ? kMpeg1 : kMpeg2)[p[2] >> 4],
                  rate = kRates[(p[2] >> 2) & 3] / (mpeg1 ? 1 : 2);
        // The frame length in bytes, with the padding bit adding one. For 128 kbit/s at 44100 Hz,
        // MPEG-1: 144000 * 128 / 44100 = 417 in integers, or 418 with padding. MPEG-2 frames hold
        // half as many samples, hence 72000.
        const qsizetype size = (mpeg1 ? 144000 : 72000) * kbps / rate + ((p[2] >> 1) & 1);
        const bool mono = (p[3] >> 6) == 3;
        // The length of the side information, which depends on the version and on mono. An Info or
        // Xing tag starts right after it and the 4-byte header.
        const qsizetype side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        // Only the first frame may carry the tag. It is kept out of kbps and count, so a
        // constant-bitrate file gives a single bitrate.
        if (first && (b.mid(at + 4 + side, 4) == "Info" || b.mid(at + 4 + side, 4) == "Xing")) {
            m.header = b.mid(at + 4 + side, 4);
        } else {
            m.kbps.insert(kbps);
            ++m.count;
            m.bytes += size;
        }
        m.rate = rate;
        // A frame length that runs past end ends the loop at the next test of the condition.
        at += size;
    }
    return m;
}

// Each test gets its own temporary directory. run always passes the fixture's cancel flag, which
// nothing here sets, so the pipeline runs to the end.
class KeepFormat : public ::testing::Test {
  protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    PipelineOutcome run(PipelineRequest req) {
        PipelineObserver obs;
        obs.cancel = &cancel;
        return runPipeline(req, obs);
    }
    // An MP3 made by lame from a 3 s tone with a click at 1000 ms, at 44.1 kHz (never resampled), with
    // an ID3v1 and an ID3v2 tag.
    QString lameMp3(const QString& name, const std::string& options) {
        const QString p = path(name);
        // EXPECT rather than ASSERT: the path is returned even when lame fails, and the checks on
        // the file then fail.
        EXPECT_TRUE(
            at::writeMp3(p.toStdString(), 44100, 2, 3 * 44100, toneWithClick(44100, 1000),
                         "--resample 44.1 --add-id3v2 --tt 'Night Train' --ta 'The Band' " + options));
        return p;
    }

    QTemporaryDir dir;
    std::atomic<bool> cancel{false};
};

// --- lossless and sndfile formats: normalize or keep range alone keep the format --------------------------

struct FormatCase {
    const char* name;
    int format; // libsndfile's
    int rate, channels;
    // A lossless case must normalize to exactly full scale; the others are only checked for a peak
    // above 0.85.
    bool lossless;
    // Only libsndfile's FLAC and Ogg cases are made with a title, through writeTitled.
    bool titled; // made with a title, which stays
};

TEST_F(KeepFormat, NormalizeOrKeepRangeAloneKeepsTheContainerAndSampleFormat) {
    // u-law counts as not lossless, so like Vorbis it is held only to a peak above 0.85 and not to
    // exact full scale.
    const std::vector<FormatCase> cases = {
        {"WAV 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, true, false},
        {"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, true, false},
        {"WAV 32-bit float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, true, false},
        {"WAV 24-bit 48 kHz mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, true, false},
        {"FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, true, true},
        {"FLAC 24-bit 48 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, true, true},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, false, true},
        {"WAV u-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 44100, 2, false, false},
    };
    for (const FormatCase& c : cases) {
        // Each format is run twice: normalize alone, then keep range alone.
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", keep range" : ", normalize"));
            // The name ends in .wav for every format. The format checks read the content through
            // libsndfile, not the extension.
            const QString track = path(QStringLiteral("track.wav"));
            QFile::remove(track);
            // Each round starts with no undo copy left by the one before.
            QFile::remove(undoNameOf(track));
            if (c.titled) {
                // 2 seconds at the case's rate, with the click at 1000 ms.
                ASSERT_TRUE(writeTitled(track, c.format, c.rate, c.channels, 2 * c.rate,
                                        toneWithClick(c.rate, 1000), "Night Train"));
            } else {
                ASSERT_TRUE(at::writeFile(track.toStdString(), c.format, c.rate, c.channels, 2 * c.rate,
                                          toneWithClick(c.rate, 1000)));
            }
            const SF_INFO before = sndfileInfo(track);
            // -1 for everything but Vorbis, which skips the bitrate check at the end.
            const int nominal = vorbisNominal(track);
            PipelineRequest req;
            req.track = track;
            req.normalize = !keep;
            req.keepRange = keep;
            req.startMs = 500;
            req.endMs = 1800;
            // A format is given but compress is not set. The test expects the file's own format to
            // stay regardless.
            req.format = *CompressionFormat::fromName(QStringLiteral("mp3:128")); // chosen, not asked for
            const PipelineOutcome out = run(req);
            ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
            EXPECT_EQ(out.normalized, !keep);
            const SF_INFO after = sndfileInfo(track);
            EXPECT_EQ(after.format, before.format);
            EXPECT_EQ(after.samplerate, c.rate);
            EXPECT_EQ(after.channels, c.channels);
            const Decoded d = decodeFile(track);
            // Keeping 500 to 1800 ms leaves 1300 ms, and the click moves from 1000 to 500 ms.
            // Normalize alone keeps 2000 ms and the click at 1000.
            EXPECT_NEAR(decodedMs(d), keep ? 1300.0 : 2000.0, 1.0);
            EXPECT_NEAR(clickAtMs(d), keep ? 500.0 : 1000.0, 1.0);
            if (!keep && c.lossless) {
                // The tolerance is one 16-bit step for PCM_16 and 1e-6 for 24-bit and float.
                EXPECT_NEAR(peakOf(track), 1.0,
                            (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 1.0 / 32767 : 1e-6);
            } else if (!keep) {
                EXPECT_GT(peakOf(track), 0.85);
            }
            if (c.titled) {
                EXPECT_EQ(titleOf(track), QStringLiteral("Night Train"));
            }
            if (nominal > 0) {
                // Within a tenth of the source's nominal bitrate.
                EXPECT_NEAR(vorbisNominal(track), nominal, nominal / 10) << "a similar quality";
            }
        }
    }
}

// --- MP3: its own bitrate, its tags, to the millisecond ----------------------------------------------------

TEST_F(KeepFormat, AnMp3IsEncodedAgainAtItsOwnBitrateWithItsTagsAtEveryBitrate) {
    // Only the MP3 entries of the chooser's choices are tried.
    for (const CompressionFormat& f : CompressionFormat::choices()) {
        if (f.kind != CompressionFormat::Mp3) continue;
        SCOPED_TRACE(f.kbps);
        // lame with -b makes a constant bitrate. The file is named by its bitrate, so each round
        // has its own file.
        const QString track = lameMp3(QStringLiteral("%1.mp3").arg(f.kbps), "-b " + std::to_string(f.kbps));
        const Mp3Frames source = mp3FramesOf(track);
        // Checks that the source really has that one bitrate before the processing is judged.
        ASSERT_EQ(source.kbps, std::set<int>{f.kbps});
        // lame states its delay in its own frames from 64 kbit/s up; below, the source plays it as
        // audio, and the result keeps the source's timing as it plays.
        const double sourceClickMs = clickAtMs(decodeFile(track));
        ASSERT_FALSE(source.id3v1.isEmpty());
        ASSERT_FALSE(source.id3v2.isEmpty());
        PipelineRequest req;
        req.track = track;
        req.normalize = true;
        req.keepRange = true;
        // Keeping 250 to 2750 ms leaves 2500 ms and moves the click 250 ms earlier.
        req.startMs = 250;
        req.endMs = 2750;
        // flac is chosen but not asked for (compress stays false), so the result must still be
        // MP3.
        req.format = *CompressionFormat::fromName(QStringLiteral("flac")); // chosen, not asked for
        const PipelineOutcome out = run(req);
        ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
        EXPECT_TRUE(out.normalized);
        EXPECT_EQ(out.lengthMs, 2500);
        const Mp3Frames result = mp3FramesOf(track);
        EXPECT_EQ(result.kbps, std::set<int>{f.kbps});
        EXPECT_EQ(result.rate, 44100);
        EXPECT_FALSE(result.header.isEmpty()) << "the encoder's delay and padding are stated";
        EXPECT_EQ(result.id3v1, source.id3v1);
        EXPECT_EQ(result.id3v2, source.id3v2);
        const Decoded d = decodeFile(track);
        EXPECT_TRUE(d.info.mpeg);
        EXPECT_NEAR(decodedMs(d), 2500.0, 1.0);
        // Judged against the source's own decoded click rather than 1000 ms, since below 64 kbit/s
        // the source's timing includes lame's delay.
        EXPECT_NEAR(clickAtMs(d), sourceClickMs - 250.0, 1.0);
        if (f.kbps >= 64) {
            EXPECT_NEAR(sourceClickMs, 1000.0, 1.0);
        }
        // Removes the file and its undo copy before the next bitrate.
        QFile::remove(track);
        QFile::remove(undoNameOf(track));
    }
}

TEST_F(KeepFormat, AnMpeg2Mp3KeepsItsRateChannelsAndBitrate) {
    const QString track = path(QStringLiteral("mono.mp3"));
    // 22050 Hz mono at 48 kbit/s makes MPEG-2 frames. Only normalize is asked.
    ASSERT_TRUE(at::writeMp3(track.toStdString(), 22050, 1, 3 * 22050, toneWithClick(22050, 1000), "-b 48"));
    const Mp3Frames source = mp3FramesOf(track);
    ASSERT_EQ(source.rate, 22050);
    ASSERT_EQ(source.kbps, std::set<int>{48});
    const Decoded before = decodeFile(track);
    PipelineRequest req;
    req.track = track;
    req.normalize = true;
    const PipelineOutcome out = run(req);
    ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
    const Mp3Frames result = mp3FramesOf(track);
    EXPECT_EQ(result.rate, 22050);
    EXPECT_EQ(result.kbps, std::set<int>{48});
    const Decoded d = decodeFile(track);
    EXPECT_EQ(d.info.channels, 1);
    // Compared with the source's own decode, not with fixed numbers.
    EXPECT_NEAR(decodedMs(d), decodedMs(before), 1.0);
    EXPECT_NEAR(clickAtMs(d), clickAtMs(before), 1.0);
}

TEST_F(KeepFormat, AVariableBitrateMp3StaysVariableAtASimilarBitrate) {
    // -V 2 makes a variable bitrate, and lame's first frame then carries a Xing tag.
    const QString track = lameMp3(QStringLiteral("vbr.mp3"), "-V 2 -b 32"); // -b: the lowest bitrate
    const Mp3Frames source = mp3FramesOf(track);
    ASSERT_EQ(source.header, QByteArray("Xing"));
    PipelineRequest req;
    req.track = track;
    req.normalize = true;
    const PipelineOutcome out = run(req);
    ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
    const Mp3Frames result = mp3FramesOf(track);
    EXPECT_EQ(result.header, QByteArray("Xing"));
    // More than one bitrate among the frames shows the result is still variable.
    EXPECT_GT(result.kbps.size(), 1u);
    // The average bitrate is bits over duration, where an MPEG-1 Layer III frame holds 1152
    // samples. For example, 100 frames of 418 bytes give 334400 bits over 100 * 1152 / 44100 ≈
    // 2.612 s, about 128 kbit/s.
    const double sourceKbps = double(source.bytes) * 8 / (double(source.count) * 1152 / 44100) / 1000;
    const double resultKbps = double(result.bytes) * 8 / (double(result.count) * 1152 / 44100) / 1000;
    // Allows 35 % either way.
    EXPECT_NEAR(resultKbps, sourceKbps, sourceKbps * 0.35);
    EXPECT_EQ(result.id3v1, source.id3v1);
    const Decoded d = decodeFile(track);
    EXPECT_NEAR(decodedMs(d), 3000.0, 1.0);
    EXPECT_NEAR(clickAtMs(d), 1000.0, 1.0);
}

// --- a compression asked for
// ---------------------------------------------------------------------------------

TEST_F(KeepFormat, ACompressionAskedForGivesItsBitrateToTheMillisecond) {
    // A WAV file compressed as asked at each MP3 bitrate the chooser offers, keeping 500 to 2500
    // ms.
    for (const CompressionFormat& f : CompressionFormat::choices()) {
        if (f.kind != CompressionFormat::Mp3) continue;
        SCOPED_TRACE(f.kbps);
        const QString track = path(QStringLiteral("%1.wav").arg(f.kbps));
        ASSERT_TRUE(at::writeWav16(track.toStdString(), 44100, 2, 3 * 44100, toneWithClick(44100, 1000)));
        PipelineRequest req;
        req.track = track;
        req.keepRange = true;
        req.startMs = 500;
        req.endMs = 2500;
        req.compress = true;
        req.format = f;
        const PipelineOutcome out = run(req);
        ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
        EXPECT_TRUE(out.compressed);
        EXPECT_EQ(out.lengthMs, 2000);
        const Mp3Frames result = mp3FramesOf(track);
        // The asked bitrate is the only one among the audio frames.
        EXPECT_EQ(result.kbps, std::set<int>{f.kbps});
        EXPECT_EQ(result.rate, 44100) << "never resampled";
        const Decoded d = decodeFile(track);
        EXPECT_NEAR(decodedMs(d), 2000.0, 1.0);
        EXPECT_NEAR(clickAtMs(d), 500.0, 1.0);
    }
}

// A steady tone, louder than the click tracks, through every bitrate the chooser offers.
TEST_F(KeepFormat, ALoudToneIsCompressedAtEveryBitrateToTheMillisecond) {
    for (const CompressionFormat& f : CompressionFormat::choices()) {
        if (f.kind != CompressionFormat::Mp3) continue;
        SCOPED_TRACE(f.kbps);
        const QString track = path(QStringLiteral("loud%1.wav").arg(f.kbps));
        // A tone at a quarter of full scale in whole 16-bit steps.
        const at::Signal loud = [](int64_t i, int) {
            // trunc keeps each value a whole number of 16-bit steps, so writeWav16 stores it
            // without rounding. 8000 / 32767 is about 0.244 of full scale.
            return std::trunc(8000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 44100)) / 32767.0;
        };
        ASSERT_TRUE(at::writeWav16(track.toStdString(), 44100, 2, 3 * 44100, loud));
        PipelineRequest req;
        req.track = track;
        req.compress = true;
        req.format = f;
        const PipelineOutcome out = run(req);
        ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
        EXPECT_TRUE(out.compressed);
        // Only the bitrate and length are checked here; this signal has no click to time.
        EXPECT_EQ(mp3FramesOf(track).kbps, std::set<int>{f.kbps});
        EXPECT_NEAR(decodedMs(decodeFile(track)), 3000.0, 1.0);
    }
}

TEST_F(KeepFormat, ACompressionAskedForReplacesTheTracksOwnFormat) {
    struct Case {
        const char* name;
        const char* asked;
        // libsndfile's format of the result; 0 marks the MP3 case, checked by its frames instead.
        int expectFormat; // libsndfile's; 0: MP3 (checked by its frames)
        int expectKbps;
    };
    const std::vector<Case> cases = {
        {"MP3 320 asked 128", "mp3:128", 0, 128},
        {"MP3 320 asked flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0},
        {"MP3 320 asked vorbis", "vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is written again each round, and its undo copy is removed, so every case
        // starts from a fresh 320 kbit/s file.
        const QString track = lameMp3(QStringLiteral("asked.mp3"), "-b 320");
        QFile::remove(undoNameOf(track));
        const QByteArray id3v1 = mp3FramesOf(track).id3v1;
        PipelineRequest req;
        req.track = track;
        req.normalize = true;
        req.compress = true;
        req.format = *CompressionFormat::fromName(QString::fromLatin1(c.asked));
        const PipelineOutcome out = run(req);
        ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
        // ownFormat is false because the compression was asked for.
        EXPECT_FALSE(out.ownFormat);
        if (c.expectFormat == 0) {
            const Mp3Frames m = mp3FramesOf(track);
            EXPECT_EQ(m.kbps, std::set<int>{c.expectKbps});
            EXPECT_EQ(m.id3v1, id3v1) << "the tag stays with an MP3";
        } else {
            EXPECT_EQ(sndfileInfo(track).format, c.expectFormat);
        }
        const Decoded d = decodeFile(track);
        EXPECT_NEAR(decodedMs(d), 3000.0, 1.0);
        EXPECT_NEAR(clickAtMs(d), 1000.0, 1.0);
    }
}

} // namespace
