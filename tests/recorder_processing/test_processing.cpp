// The audio processing pipeline on real files: normalize (silence, full scale, 8-bit files, the rounding),
// keep range with the cues to the millisecond through every compression format, decompression of
// compressed tracks, Cancel in each step, undo after each step, and the command line killed at random
// moments (the track's file always plays; the next run cleans up).
#include "audio/audiotestutil.h"
#include "audio/decoder.h"
#include "common/library.h"
#include "recorder/processing/pipeline.h"
#include "recorder/processing/waveform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <random>
#include <sndfile.h>

using namespace veltra;
using namespace veltra::rec;
namespace at = veltra::audio::test;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put16(QByteArray& b, int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A PCM WAVE file of exactly these samples (16 or 8 bits, interleaved).
void writePcm(const QString& path, int channels, int bits, const std::vector<int>& samples) {
    QByteArray data;
    for (int s : samples) {
        if (bits == 16)
            put16(data, s);
        else
            data.append(char(s));
    }
    QByteArray h("RIFF");
    put32(h, uint32_t(36 + data.size()));
    h.append("WAVEfmt ");
    put32(h, 16);
    put16(h, 1);
    put16(h, channels);
    put32(h, 44100);
    put32(h, uint32_t(44100 * channels * bits / 8));
    put16(h, channels * bits / 8);
    put16(h, bits);
    h.append("data");
    put32(h, uint32_t(data.size()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h + data);
}

// The samples of a PCM WAVE file written by writePcm or by the pipeline (a 44-byte header).
std::vector<int> samplesOf(const QString& path, int bits) {
    const QByteArray b = bytesOf(path);
    std::vector<int> out;
    for (qsizetype i = 44; i + (bits / 8) <= b.size(); i += bits / 8) {
        if (bits == 16)
            out.push_back(int16_t(uint16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8))));
        else
            out.push_back(uint8_t(b[i]));
    }
    return out;
}

// Decodes a file through the audio layer as 16-bit samples (the preview player's view of it).
std::vector<int16_t> decode(const QString& path, audio::FileInfo* info = nullptr) {
    auto d = audio::openDecoder(path.toStdString());
    if (!d) return {};
    if (info) *info = d->info();
    std::vector<float> buf(size_t(4096) * size_t(d->info().channels));
    std::vector<int16_t> out;
    for (;;) {
        const int64_t n = d->read(buf.data(), 4096);
        if (n <= 0) break;
        for (int64_t i = 0; i < n * d->info().channels; ++i)
            out.push_back(int16_t(std::clamp(std::lround(buf[size_t(i)] * 32768.0f), -32768L, 32767L)));
    }
    return out;
}

// libsndfile's major and sub-format of a file (0 when it cannot read it).
int sndfileFormatOf(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    return info.format;
}

int peakOf(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s)
        p = std::max(p, std::abs(int(v)));
    return p;
}

class Processing : public ::testing::Test {
  protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The track: a 3-second 1 kHz tone at a quarter of full scale, 44100 Hz stereo 16 bits.
    QString tone(const char* name = "1.wav", double seconds = 3.0) {
        const QString p = path(name);
        EXPECT_TRUE(
            at::writeWav16(p.toStdString(), 44100, 2, int64_t(seconds * 44100), at::sine(1000, 44100, 0.25)));
        return p;
    }
    QStringList workingFilesLeft() const {
        return QDir(dir.path()).entryList({QStringLiteral("*.~"), QStringLiteral("*.tmp")}, QDir::Files);
    }
    PipelineOutcome run(PipelineRequest req, PipelineObserver obs = {}) {
        if (!obs.cancel) obs.cancel = &cancel;
        return runPipeline(req, obs);
    }

    QTemporaryDir dir;
    std::atomic<bool> cancel{false};
};

// --- normalize ------------------------------------------------------------------------------------------

struct NormalizeCase {
    const char* name;
    int bits;
    std::vector<int> in;
    std::vector<int> out; // empty: unchanged
};

TEST_F(Processing, NormalizeFollowsTheRulesForPeaksSilenceAnd8BitFiles) {
    const std::vector<NormalizeCase> cases = {
        // Loudest sample -16384: x 32767/16384, rounded to the nearest.
        {"half scale", 16, {-16384, 1000, 16383, -1}, {-32767, 2000, 32765, -2}},
        // Peak 2: the gain 16383.5 makes ties, which go to the even neighbour.
        {"ties to even", 16, {1, -1, 2, 0}, {16384, -16384, 32767, 0}},
        {"full scale positive", 16, {32767, 5, -3, 0}, {}},
        {"full scale negative", 16, {-32767, 5, -3, 0}, {}},
        {"lowest sample", 16, {-32768, 5, -3, 0}, {}},
        {"digital silence", 16, {0, 0, 0, 0}, {}},
        // 8-bit: around the middle value 128, full scale 127.
        {"8-bit", 8, {128, 192, 64, 160}, {128, 255, 1, 192}},
        {"8-bit full scale", 8, {128, 0, 200, 100}, {}},
        {"8-bit silence", 8, {128, 128, 128, 128}, {}},
    };
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString track = path("n.wav");
        QFile::remove(track);
        QFile::remove(undoNameOf(track));
        std::vector<int> in;
        for (int i = 0; i < 441; ++i) // 10 ms of the pattern, stereo
            in.insert(in.end(), c.in.begin(), c.in.end());
        writePcm(track, 2, c.bits, in);
        const QByteArray before = bytesOf(track);
        PipelineRequest req;
        req.track = track;
        req.normalize = true;
        const PipelineOutcome out = run(req);
        ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
        EXPECT_EQ(out.normalized, !c.out.empty());
        if (c.out.empty()) {
            EXPECT_EQ(bytesOf(track), before);
        } else {
            const std::vector<int> got = samplesOf(track, c.bits);
            ASSERT_EQ(got.size(), in.size());
            for (size_t i = 0; i < c.out.size(); ++i)
                EXPECT_EQ(got[i], c.out[i]) << "sample " << i;
        }
        EXPECT_EQ(bytesOf(undoNameOf(track)), before) << "the undo copy is the file as it was";
        EXPECT_TRUE(workingFilesLeft().isEmpty());
    }
}

// --- every format, the cues to the millisecond -------------------------------------------------------------

TEST_F(Processing, KeepRangeNormalizeAndCompressKeepTheCuesInEveryFormat) {
    for (const char* name : {"pcm16", "ima-adpcm", "ms-adpcm", "ulaw", "alaw", "flac", "vorbis", "mp3:128",
                             "mp3:320", "mp3:64"}) {
        SCOPED_TRACE(name);
        const QString track = tone();
        QFile::remove(undoNameOf(track));
        const QByteArray original = bytesOf(track);
        PipelineRequest req;
        req.track = track;
        req.keepRange = true;
        req.startMs = 500;
        req.endMs = 2500;
        req.normalize = true;
        req.compress = true;
        req.format = *CompressionFormat::fromName(QString::fromLatin1(name));
        int64_t storedEnd = -1;
        PipelineObserver obs;
        obs.beforeReplace = [&](int64_t len) {
            storedEnd = len;
            return true;
        };
        const PipelineOutcome out = run(req, obs);
        ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
        EXPECT_TRUE(out.normalized);
        EXPECT_TRUE(out.compressed);
        audio::FileInfo info;
        const std::vector<int16_t> s = decode(track, &info);
        EXPECT_EQ(info.lengthMs(), 2000);
        EXPECT_EQ(storedEnd, 2000);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sampleRate, 44100);
        // Normalized: at full scale (exact for the lossless formats, near it for the others).
        const bool lossless = std::string(name) == "pcm16" || std::string(name) == "flac";
        if (lossless)
            EXPECT_EQ(peakOf(s), 32767);
        else
            EXPECT_GT(peakOf(s), 28000);
        EXPECT_NEAR(at::zeroCrossingHz(s, 4410, int64_t(s.size() / 2) - 4410, 44100), 1000.0, 5.0);
        // Undo gives the file back as it was.
        ASSERT_TRUE(undoProcessing(track));
        EXPECT_EQ(bytesOf(track), original);
        EXPECT_FALSE(hasUndoCopy(track));
        EXPECT_TRUE(workingFilesLeft().isEmpty());
    }
}

TEST_F(Processing, ACompressedTrackIsDecompressedNormalizedAndCompressedAgainInItsOwnFormat) {
    for (const char* name : {"ima-adpcm", "ms-adpcm", "ulaw", "alaw", "flac", "vorbis", "mp3:192"}) {
        SCOPED_TRACE(name);
        const QString pcm = tone("source.wav", 2.0);
        const QString track = path("2.wav");
        QFile::remove(track);
        QFile::remove(undoNameOf(track));
        const CompressionFormat own = *CompressionFormat::fromName(QString::fromLatin1(name));
        ASSERT_EQ(compressFile(pcm, track, own, {}).result, StepResult::Done);
        const int ownFormat = sndfileFormatOf(track);
        PipelineRequest req;
        req.track = track;
        req.normalize = true;
        req.format = *CompressionFormat::fromName(QStringLiteral("mp3:128")); // chosen, not asked for
        const PipelineOutcome out = run(req);
        ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
        EXPECT_TRUE(out.decompressed);
        EXPECT_TRUE(out.normalized);
        EXPECT_TRUE(out.compressed);
        EXPECT_TRUE(out.ownFormat);
        audio::FileInfo info;
        const std::vector<int16_t> s = decode(track, &info);
        EXPECT_EQ(info.mpeg, own.kind == CompressionFormat::Mp3);
        if (!info.mpeg) {
            EXPECT_EQ(sndfileFormatOf(track), ownFormat);
        }
        EXPECT_EQ(info.lengthMs(), 2000);
        EXPECT_GT(peakOf(s), 28000);
    }
    // An MPEG file made elsewhere (lame), at another rate and mono, compressed as asked: resampled to
    // 44100 Hz stereo.
    const QString mp3 = path("3.wav");
    ASSERT_TRUE(at::writeMp3(mp3.toStdString(), 22050, 1, 22050 * 2, at::sine(500, 22050, 0.25)));
    PipelineRequest req;
    req.track = mp3;
    req.normalize = true;
    req.compress = true;
    req.format = *CompressionFormat::fromName(QStringLiteral("flac"));
    const PipelineOutcome out = run(req);
    ASSERT_EQ(out.result, PipelineOutcome::Replaced) << out.error.toStdString();
    audio::FileInfo info;
    const std::vector<int16_t> s = decode(mp3, &info);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_NEAR(double(info.lengthMs()), 2000.0, 1.0);
    EXPECT_NEAR(at::zeroCrossingHz(s, 4410, int64_t(s.size() / 2) - 4410, 44100), 500.0, 3.0);
}

// --- Cancel ------------------------------------------------------------------------------------------------

struct CancelCase {
    Stage stage;
    bool mpegTrack;
    PipelineOutcome::Result result;
    bool trackUnchanged;
};

TEST_F(Processing, CancelInEachStepLeavesTheTrackAsTheRulesSay) {
    const std::vector<CancelCase> cases = {
        {Stage::Decompressing, true, PipelineOutcome::Aborted, true},
        // A cancelled peak search only means no normalizing: nothing else asked, the file stays as it was.
        {Stage::SearchingPeak, false, PipelineOutcome::Replaced, true},
        {Stage::KeepingRange, false, PipelineOutcome::Aborted, true},
        {Stage::Normalizing, false, PipelineOutcome::Aborted, true},
        // A cancelled compression keeps the uncompressed (normalized, cut) result.
        {Stage::Compressing, false, PipelineOutcome::Replaced, false},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(stageCaption(c.stage).toStdString());
        const QString track = path("c.wav");
        QFile::remove(track);
        QFile::remove(undoNameOf(track));
        if (c.mpegTrack)
            ASSERT_TRUE(at::writeMp3(track.toStdString(), 44100, 2, 44100 * 2, at::sine(1000, 44100, 0.25)));
        else
            ASSERT_TRUE(
                at::writeWav16(track.toStdString(), 44100, 2, 44100 * 2, at::sine(1000, 44100, 0.25)));
        const QByteArray before = bytesOf(track);
        PipelineRequest req;
        req.track = track;
        req.normalize = true;
        req.keepRange = c.stage == Stage::KeepingRange || c.stage == Stage::Compressing;
        req.startMs = 0;
        req.endMs = 1000;
        req.compress = c.stage == Stage::Compressing;
        req.format = *CompressionFormat::fromName(QStringLiteral("vorbis"));
        bool cuesStored = false;
        PipelineObserver obs;
        obs.cancel = &cancel;
        obs.progress = [&](Stage stage, int percent) {
            if (stage == c.stage && percent == 0) cancel = true; // the operator presses Cancel at once
        };
        obs.beforeReplace = [&](int64_t) { return cuesStored = true; };
        const PipelineOutcome out = runPipeline(req, obs);
        EXPECT_EQ(out.result, c.result) << out.error.toStdString();
        EXPECT_EQ(bytesOf(track) == before, c.trackUnchanged);
        EXPECT_EQ(out.normalized, c.stage == Stage::Compressing);
        EXPECT_FALSE(out.compressed);
        audio::FileInfo info;
        EXPECT_FALSE(decode(track, &info).empty()) << "the track plays";
        if (c.result == PipelineOutcome::Aborted) {
            EXPECT_FALSE(cuesStored);
            EXPECT_FALSE(hasUndoCopy(track));
        }
        if (c.stage == Stage::Compressing) {
            EXPECT_EQ(waveFormatTag(track), 1);
            EXPECT_EQ(info.lengthMs(), 1000);
        }
        // The next run removes what an aborted one left.
        req.normalize = req.keepRange = req.compress = false;
        cancel = false;
        EXPECT_EQ(run(req).result, PipelineOutcome::Replaced);
        EXPECT_TRUE(workingFilesLeft().isEmpty()) << workingFilesLeft().join(' ').toStdString();
    }
}

// --- undo --------------------------------------------------------------------------------------------------

TEST_F(Processing, UndoAfterEachStepAndAfterTwoRunsRestoresTheFirstFile) {
    struct Step {
        const char* name;
        bool keep, normalize, compress;
    };
    for (const Step& step : {Step{"keep range", true, false, false}, Step{"normalize", false, true, false},
                             Step{"compress", false, false, true}, Step{"all", true, true, true}}) {
        SCOPED_TRACE(step.name);
        const QString track = tone("u.wav");
        QFile::remove(undoNameOf(track));
        const QByteArray original = bytesOf(track);
        PipelineRequest req;
        req.track = track;
        req.keepRange = step.keep;
        req.startMs = 1000;
        req.endMs = 2000;
        req.normalize = step.normalize;
        req.compress = step.compress;
        req.format = *CompressionFormat::fromName(QStringLiteral("mp3:128"));
        ASSERT_EQ(run(req).result, PipelineOutcome::Replaced);
        EXPECT_NE(bytesOf(track), original);
        // A second run keeps the older undo copy.
        req.keepRange = false;
        req.normalize = true;
        const PipelineOutcome second = run(req);
        ASSERT_EQ(second.result, PipelineOutcome::Replaced);
        EXPECT_FALSE(second.undoKept);
        ASSERT_TRUE(undoProcessing(track));
        EXPECT_EQ(bytesOf(track), original);
        // Undo without an undo copy changes nothing.
        QString why;
        EXPECT_FALSE(undoProcessing(track, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(bytesOf(track), original);
    }
    // With undo off no copy is kept.
    const QString track = tone("v.wav");
    PipelineRequest req;
    req.track = track;
    req.normalize = true;
    req.keepUndo = false;
    EXPECT_EQ(run(req).result, PipelineOutcome::Replaced);
    EXPECT_FALSE(hasUndoCopy(track));
}

TEST_F(Processing, AFileThatIsNoAudioIsLeftAlone) {
    const QString track = path("bad.wav");
    QFile f(track);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    PipelineRequest req;
    req.track = track;
    req.normalize = true;
    QStringList warnings;
    PipelineObserver obs;
    obs.warning = [&](const QString& w) { warnings << w; };
    const PipelineOutcome out = run(req, obs);
    EXPECT_EQ(out.result, PipelineOutcome::Failed);
    EXPECT_FALSE(out.error.isEmpty());
    EXPECT_FALSE(warnings.isEmpty());
    EXPECT_EQ(bytesOf(track), QByteArray(5000, 'x'));
    EXPECT_TRUE(workingFilesLeft().isEmpty());
}

// --- the command line, killed at random moments ----------------------------------------------------------

TEST_F(Processing, CommandLineKilledAnywhereLeavesAPlayableTrack) {
    const QString original = tone("orig.wav", 20.0);
    const QByteArray originalBytes = bytesOf(original);
    const QString track = path("k.wav");
    std::mt19937 random(20261213);
    // How long one undisturbed run takes, to spread the kills over it.
    QFile::copy(original, track);
    QProcess probe;
    QElapsedTimer t;
    t.start();
    probe.start(QStringLiteral(VELTRA_RECORDER_BIN),
                {QStringLiteral("--process"), track, QStringLiteral("--normalize"),
                 QStringLiteral("--compress"), QStringLiteral("mp3:128")});
    ASSERT_TRUE(probe.waitForFinished(120000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const int64_t fullMs = std::max<int64_t>(t.elapsed(), 10);
    int oldFile = 0, newFile = 0;
    for (int round = 0; round < 16; ++round) {
        QFile::remove(track);
        QFile::remove(undoNameOf(track));
        ASSERT_TRUE(QFile::copy(original, track));
        // Over twice the undisturbed time: kills at every step, during the replace and after it.
        const int delayMs = std::uniform_int_distribution<int>(0, int(2 * fullMs))(random);
        SCOPED_TRACE("kill after " + std::to_string(delayMs) + " ms");
        QProcess p;
        p.start(QStringLiteral(VELTRA_RECORDER_BIN),
                {QStringLiteral("--process"), track, QStringLiteral("--normalize"),
                 QStringLiteral("--compress"), QStringLiteral("mp3:128")});
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(static_cast<unsigned long>(delayMs));
        p.kill(); // SIGKILL
        p.waitForFinished();
        // The track is the old file or the whole new one; either plays its 20 seconds.
        audio::FileInfo info;
        ASSERT_FALSE(decode(track, &info).empty());
        EXPECT_EQ(info.lengthMs(), 20000);
        if (!info.mpeg) {
            EXPECT_EQ(bytesOf(track), originalBytes);
        }
        ++(info.mpeg ? newFile : oldFile);
        // The undo copy, when there is one, is the old file.
        if (hasUndoCopy(track)) {
            EXPECT_EQ(bytesOf(undoNameOf(track)), originalBytes);
        }
        // The next run finishes the work and leaves no working file.
        QProcess again;
        again.start(QStringLiteral(VELTRA_RECORDER_BIN), {QStringLiteral("--process"), track});
        ASSERT_TRUE(again.waitForFinished(120000));
        EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
        EXPECT_TRUE(workingFilesLeft().isEmpty()) << workingFilesLeft().join(' ').toStdString();
    }
    std::printf("killed runs over %lld ms: %d left the old file, %d the new one\n",
                static_cast<long long>(fullMs), oldFile, newFile);
}

TEST_F(Processing, CommandLineReportsEachFileItCouldNotProcess) {
    const QString good = tone("g.wav");
    QProcess p;
    p.start(QStringLiteral(VELTRA_RECORDER_BIN),
            {QStringLiteral("--process"), path("missing.wav"), good, QStringLiteral("--keep"),
             QStringLiteral("1000"), QStringLiteral("2500"), QStringLiteral("--compress"),
             QStringLiteral("flac")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("missing.wav: not processed"))) << err.toStdString();
    const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(stdOut.contains(QStringLiteral("compressed as flac; 1500 ms"))) << stdOut.toStdString();
    audio::FileInfo info;
    decode(good, &info);
    EXPECT_EQ(info.lengthMs(), 1500);

    QProcess wrong;
    wrong.start(QStringLiteral(VELTRA_RECORDER_BIN),
                {QStringLiteral("--process"), good, QStringLiteral("--compress"), QStringLiteral("mp3:100")});
    ASSERT_TRUE(wrong.waitForFinished(60000));
    EXPECT_EQ(wrong.exitCode(), 2);
}

// `recorder --process` in an installation folder: the library rows that name the file follow it, a step
// that fails is a failure (exit 1, the file as it was, the reason said), and a missing undo copy is said.
struct CommandCase {
    const char* name;
    int bits;                // of the 20-second track (32: float)
    bool undoInTheWay;       // a folder where the undo copy would go
    QStringList options;     // after the file
    int exitCode;
    bool fileChanged;
    int64_t lengthMs;        // of the track afterwards
    qint32 start, end;       // of the two rows that name the track (one by its full path, one relative)
    bool marked;             // those rows carry the change mark
    const char* said;        // in the output or the error stream
    double amplitude = 0.25; // of the track's 1 kHz tone
};

TEST_F(Processing, CommandLineKeepsTheLibraryTrueAndAFailedStepIsAFailure) {
    const CommandCase cases[] = {
        {"keep range: the rows follow the file", 16, false, {"--keep", "10000", "20000"}, 0, true, 10000, 0,
         10000, true, "library: 2 rows given cues within the file and marked"},
        {"keep range with no undo copy possible", 16, true, {"--keep", "10000", "20000"}, 0, true, 10000, 0,
         10000, true, "no undo copy"},
        {"a 24-bit normalize keeps its 24 bits", 24, false, {"--normalize"}, 0, true, 20000, 500, 19000, false,
         "normalized; 20000 ms"},
        {"a 32-bit float normalize stays float", 32, false, {"--normalize"}, 0, true, 20000, 500, 19000, false,
         "normalized; 20000 ms"},
        {"a silent file's normalize fails and says why", 16, false, {"--normalize"}, 1, false, 20000, 500,
         19000, false, "not processed: the file is silent", 0.0},
        {"a compression keeps the cues that lie within the file", 16, false, {"--compress", "flac"}, 0, true,
         20000, 500, 19000, false, "compressed as flac"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir inst;
        const QString track = inst.filePath(QStringLiteral("t.wav"));
        ASSERT_TRUE(at::writeFile(track.toStdString(),
                                  SF_FORMAT_WAV | (c.bits == 24   ? SF_FORMAT_PCM_24
                                                   : c.bits == 32 ? SF_FORMAT_FLOAT
                                                                  : SF_FORMAT_PCM_16),
                                  44100,
                                  2, 20 * 44100, at::sine(1000, 44100, c.amplitude)));
        const int formatBefore = sndfileFormatOf(track);
        if (c.undoInTheWay) {
            ASSERT_TRUE(QDir(inst.path()).mkdir(QStringLiteral("t.wav~")));
        }
        const QByteArray before = bytesOf(track);
        qint32 full = 0, relative = 0, other = 0;
        {
            LibraryDatabase library(LibraryLocation::sqlite(inst.filePath(QStringLiteral("db/library.sqlite"))));
            LibraryRow row;
            row.Title = QStringLiteral("Tone");
            row.Filename = track;
            row.Start = 500;
            row.End = 19000;
            full = library.append(row);
            row.Filename = QStringLiteral("t.wav");
            relative = library.append(row);
            row.Filename = inst.filePath(QStringLiteral("t.wav.other"));
            other = library.append(row);
        }
        QProcess p;
        p.setWorkingDirectory(inst.path());
        p.start(QStringLiteral(VELTRA_RECORDER_BIN), QStringList{QStringLiteral("--process"), track} + c.options);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.exitCode) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.said))) << said.toStdString();
        EXPECT_EQ(bytesOf(track) != before, c.fileChanged);
        if (!c.options.contains(QStringLiteral("--compress"))) {
            EXPECT_EQ(sndfileFormatOf(track), formatBefore);
        }
        audio::FileInfo info;
        decode(track, &info);
        EXPECT_EQ(info.lengthMs(), c.lengthMs);
        LibraryDatabase library(LibraryLocation::sqlite(inst.filePath(QStringLiteral("db/library.sqlite"))));
        for (qint32 key : {full, relative}) {
            const LibraryRow row = *library.row(key);
            EXPECT_EQ(row.Start, c.start) << row.Filename.toStdString();
            EXPECT_EQ(row.End, c.end) << row.Filename.toStdString();
            EXPECT_EQ(hasChangeMark(row.Title), c.marked) << row.Filename.toStdString();
        }
        const LibraryRow untouched = *library.row(other);
        EXPECT_EQ(untouched.Start, 500);
        EXPECT_EQ(untouched.End, 19000);
        EXPECT_FALSE(hasChangeMark(untouched.Title));
        EXPECT_TRUE(QDir(inst.path()).entryList({QStringLiteral("*.~")}, QDir::Files).isEmpty());
    }
}

// A full disk (a small file system of its own; needs the right to mount, else skipped): the normalize
// step cannot write its file, so the run fails with the reason and the track stays as it was.
TEST_F(Processing, CommandLineOnAFullDiskFailsAndLeavesTheTrack) {
    QTemporaryDir small;
    if (std::system(("mount -t tmpfs -o size=1M tmpfs '" + small.path().toStdString() + "' 2>/dev/null").c_str()) !=
        0)
        GTEST_SKIP() << "no right to mount a small file system here";
    struct Unmount {
        QString at;
        ~Unmount() { std::system(("umount -l '" + at.toStdString() + "'").c_str()); }
    } unmount{small.path()};
    const QString track = small.filePath(QStringLiteral("t.wav"));
    ASSERT_TRUE(at::writeWav16(track.toStdString(), 44100, 2, 3 * 44100, at::sine(1000, 44100, 0.25)));
    const QByteArray before = bytesOf(track);
    QProcess p;
    p.start(QStringLiteral(VELTRA_RECORDER_BIN), {QStringLiteral("--process"), track, QStringLiteral("--normalize")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("not processed:"))) << err.toStdString();
    EXPECT_FALSE(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(QStringLiteral("unchanged")));
    EXPECT_EQ(bytesOf(track), before);
    EXPECT_TRUE(QDir(small.path()).entryList({QStringLiteral("*.~")}, QDir::Files).isEmpty());
}

TEST_F(Processing, TheWaveformIsMeasuredOnceAndCachedUntilTheFileChanges) {
    // One second of silence, then a second at half scale.
    const QString track = path("w.wav");
    ASSERT_TRUE(at::writeWav16(track.toStdString(), 44100, 2, 88200, [](int64_t i, int) {
        return i < 44100 ? 0.0 : 0.5 * std::sin(double(i) / 7.0);
    }));
    EXPECT_TRUE(readWaveformCache(track, 212).empty());
    const std::vector<uint8_t> peaks = waveformOf(track, 212);
    ASSERT_EQ(peaks.size(), size_t(212));
    EXPECT_EQ(peaks[10], 0);
    EXPECT_EQ(peaks[105], 0);
    EXPECT_NEAR(peaks[150], 128, 2);
    EXPECT_EQ(readWaveformCache(track, 212), peaks) << "kept beside the file";
    EXPECT_TRUE(readWaveformCache(track, 100).empty()) << "another width is measured again";
    // Processing changes the file: the cache no longer answers for it.
    PipelineRequest req;
    req.track = track;
    req.normalize = true;
    ASSERT_EQ(run(req).result, PipelineOutcome::Replaced);
    EXPECT_TRUE(readWaveformCache(track, 212).empty());
    EXPECT_NEAR(waveformOf(track, 212)[150], 255, 1);
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(computeWaveform(track, 212, &cancelled).empty());
}

TEST_F(Processing, AutoCueProposesTheSoundsStartAndEndAtTheThreshold) {
    // Half a second of silence, a second of tone at -20 dBFS, then silence with a faint hiss at -60 dBFS.
    const QString track = path("a.wav");
    ASSERT_TRUE(at::writeWav16(track.toStdString(), 44100, 2, 44100 * 2, [](int64_t i, int) {
        if (i < 22050) return 0.0;
        if (i < 66150) return (i % 2 ? 0.1 : -0.1);
        return (i % 2 ? 0.001 : -0.001);
    }));
    struct Case {
        double dbfs;
        int64_t start, end; // -1: no proposal
    };
    for (const Case& c : {Case{-40, 500, 1500}, Case{-70, 500, 2000}, Case{-10, -1, -1}}) {
        SCOPED_TRACE(c.dbfs);
        const auto p = proposeCues(track, c.dbfs);
        if (c.start < 0) {
            EXPECT_FALSE(p);
            continue;
        }
        ASSERT_TRUE(p);
        EXPECT_EQ(p->startMs, c.start);
        EXPECT_EQ(p->endMs, c.end);
    }
}

TEST(CompressionFormats, NamesAndWaveFormatRecordsRoundTrip) {
    for (const CompressionFormat& f : CompressionFormat::choices()) {
        SCOPED_TRACE(f.name().toStdString());
        EXPECT_EQ(CompressionFormat::fromName(f.name()), f);
        EXPECT_EQ(CompressionFormat::fromRecord(f.waveFormatRecord()), f);
    }
    EXPECT_FALSE(CompressionFormat::fromName(QStringLiteral("mp3:100")));
    EXPECT_FALSE(CompressionFormat::fromName(QStringLiteral("wma")));
}

} // namespace
