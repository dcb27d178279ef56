// The audio processing pipeline on real files: normalize (silence, full scale, 8-bit files, the rounding),
// keep range with the cues to the millisecond through every compression format, decompression of
// compressed tracks, Cancel in each step, undo after each step; the waveform and the automatic cues.
#include "recorder_processing/processingtest.h"

using namespace veltra;
using namespace veltra::rec;
using namespace veltra::test;

namespace {

// --- normalize ------------------------------------------------------------------------------------------

struct NormalizeCase {
    const char* name;
    int bits;
    std::vector<int> in;
    std::vector<int> out; // empty: unchanged
};

TEST_F(Processing, NormalizeFollowsTheRulesForPeaksSilenceAnd8BitFiles) {
    // A peak beyond the full scale of 32767 or 127, as -32768 or 8-bit 0 (-128), leaves the file
    // unchanged. 8-bit trace: peak 64, gain 127/64; 160 is +32, which gives 63.5, a tie to even
    // 64, so 192.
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
        // The same name every round; the previous file and its undo copy are removed first.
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
        // normalized is true exactly when a change is expected.
        EXPECT_EQ(out.normalized, !c.out.empty());
        if (c.out.empty()) {
            EXPECT_EQ(bytesOf(track), before);
        } else {
            const std::vector<int> got = samplesOf(track, c.bits);
            ASSERT_EQ(got.size(), in.size());
            // Only the first repetition of the pattern is compared.
            for (size_t i = 0; i < c.out.size(); ++i)
                EXPECT_EQ(got[i], c.out[i]) << "sample " << i;
        }
        // The undo copy must equal the original in every case, the unchanged ones included.
        EXPECT_EQ(bytesOf(undoNameOf(track)), before) << "the undo copy is the file as it was";
        EXPECT_TRUE(workingFilesLeft().isEmpty());
    }
}

// --- every format, the cues to the millisecond -------------------------------------------------------------

TEST_F(Processing, KeepRangeNormalizeAndCompressKeepTheCuesInEveryFormat) {
    for (const char* name : {"pcm16", "ima-adpcm", "ms-adpcm", "ulaw", "alaw", "flac", "vorbis", "mp3:128",
                             "mp3:320", "mp3:64"}) {
        SCOPED_TRACE(name);
        // tone() writes 1.wav again each round: 3 s of the 1 kHz tone.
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
        // Records the length handed over before the file is replaced, which must be the kept 2000
        // ms. The observer returns true.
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
        // Lossless formats must reach exactly 32767; the lossy ones only more than 28000.
        if (lossless)
            EXPECT_EQ(peakOf(s), 32767);
        else
            EXPECT_GT(peakOf(s), 28000);
        // Counts the tone's frequency over the frames between 100 ms from the start and 100 ms
        // before the end. s.size() / 2 is the frame count of the stereo samples.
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
        // The compressed track is made from a 2 s tone by compressFile in the format named.
        ASSERT_EQ(compressFile(pcm, track, own, {}).result, StepResult::Done);
        // 0 for MP3, so the format is compared only for the other formats.
        const int ownFormat = sndfileFormatOf(track);
        PipelineRequest req;
        req.track = track;
        req.normalize = true;
        // mp3:128 is chosen but not asked for, so the track's own format is kept.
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
    // A 22050 Hz mono MP3 under a .wav name. It is compressed as asked to FLAC, and the check is
    // 44100 Hz stereo.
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
        // Keep range is asked only where the cancelled stage needs it, so each case can reach its
        // stage.
        req.keepRange = c.stage == Stage::KeepingRange || c.stage == Stage::Compressing;
        req.startMs = 0;
        req.endMs = 1000;
        req.compress = c.stage == Stage::Compressing;
        req.format = *CompressionFormat::fromName(QStringLiteral("vorbis"));
        bool cuesStored = false;
        PipelineObserver obs;
        obs.cancel = &cancel;
        obs.progress = [&](Stage stage, int percent) {
            // Cancel is raised at 0 % of the chosen stage.
            if (stage == c.stage && percent == 0) cancel = true; // the operator presses Cancel at once
        };
        // The assignment yields true, so the observer lets the replace go on and records that it
        // was called.
        obs.beforeReplace = [&](int64_t) { return cuesStored = true; };
        const PipelineOutcome out = runPipeline(req, obs);
        EXPECT_EQ(out.result, c.result) << out.error.toStdString();
        EXPECT_EQ(bytesOf(track) == before, c.trackUnchanged);
        // Only the Compressing case has finished normalizing before the cancel.
        EXPECT_EQ(out.normalized, c.stage == Stage::Compressing);
        EXPECT_FALSE(out.compressed);
        audio::FileInfo info;
        EXPECT_FALSE(decode(track, &info).empty()) << "the track plays";
        if (c.result == PipelineOutcome::Aborted) {
            EXPECT_FALSE(cuesStored);
            EXPECT_FALSE(hasUndoCopy(track));
        }
        if (c.stage == Stage::Compressing) {
            // Format tag 1, plain PCM: the uncompressed result of the cut, 1000 ms long.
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
    // Each step alone, then all three at once, over the range 1000 to 2000 ms.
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
        // undoKept is false on the second run, and undo must still give back the first file.
        EXPECT_FALSE(second.undoKept);
        ASSERT_TRUE(undoProcessing(track));
        EXPECT_EQ(bytesOf(track), original);
        // Undo without an undo copy changes nothing.
        QString why;
        // why receives a reason when there is no copy to restore.
        EXPECT_FALSE(undoProcessing(track, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(bytesOf(track), original);
    }
    // With undo off no copy is kept.
    const QString track = tone("v.wav");
    PipelineRequest req;
    req.track = track;
    req.normalize = true;
    // keepUndo off: the run replaces the track and leaves no undo copy.
    req.keepUndo = false;
    EXPECT_EQ(run(req).result, PipelineOutcome::Replaced);
    EXPECT_FALSE(hasUndoCopy(track));
}

TEST_F(Processing, AFileThatIsNoAudioIsLeftAlone) {
    // 5000 bytes of 'x' are no audio. The run fails with an error and a warning and leaves the
    // bytes and no working files.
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

TEST_F(Processing, TheWaveformIsMeasuredOnceAndCachedUntilTheFileChanges) {
    // One second of silence, then a second at half scale.
    const QString track = path("w.wav");
    // The first 44100 frames are silence, then a sine at half scale.
    ASSERT_TRUE(at::writeWav16(track.toStdString(), 44100, 2, 88200, [](int64_t i, int) {
        return i < 44100 ? 0.0 : 0.5 * std::sin(double(i) / 7.0);
    }));
    EXPECT_TRUE(readWaveformCache(track, 212).empty());
    const std::vector<uint8_t> peaks = waveformOf(track, 212);
    ASSERT_EQ(peaks.size(), size_t(212));
    // 212 columns over 2 s. Column 105 ends near 0.99 s, still silence. Column 150 lies near 1.42
    // s in the tone, where half scale gives about 128 of 255.
    EXPECT_EQ(peaks[10], 0);
    EXPECT_EQ(peaks[105], 0);
    EXPECT_NEAR(peaks[150], 128, 2);
    EXPECT_EQ(readWaveformCache(track, 212), peaks) << "kept beside the file";
    // The cache answers only for the width it was measured at.
    EXPECT_TRUE(readWaveformCache(track, 100).empty()) << "another width is measured again";
    // Processing changes the file: the cache no longer answers for it.
    PipelineRequest req;
    req.track = track;
    req.normalize = true;
    ASSERT_EQ(run(req).result, PipelineOutcome::Replaced);
    EXPECT_TRUE(readWaveformCache(track, 212).empty());
    // After normalizing, the tone column reaches about 255.
    EXPECT_NEAR(waveformOf(track, 212)[150], 255, 1);
    // A flag already set makes computeWaveform give an empty result.
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(computeWaveform(track, 212, &cancelled).empty());
}

TEST_F(Processing, AutoCueProposesTheSoundsStartAndEndAtTheThreshold) {
    // Half a second of silence, a second of tone at -20 dBFS, then silence with a faint hiss at -60 dBFS.
    const QString track = path("a.wav");
    // 0.1 is -20 dBFS and 0.001 is -60 dBFS. The tone runs from 22050 to 66150 frames, that is 500
    // to 1500 ms.
    ASSERT_TRUE(at::writeWav16(track.toStdString(), 44100, 2, 44100 * 2, [](int64_t i, int) {
        if (i < 22050) return 0.0;
        if (i < 66150) return (i % 2 ? 0.1 : -0.1);
        return (i % 2 ? 0.001 : -0.001);
    }));
    struct Case {
        double dbfs;
        int64_t start, end; // -1: no proposal
    };
    // -40 dB sees only the tone. -70 dB also takes in the hiss up to 2000 ms. -10 dB lies above
    // everything, so there is no proposal.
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
        // Each choice must come back from its name and from its WAVE format record.
        EXPECT_EQ(CompressionFormat::fromName(f.name()), f);
        EXPECT_EQ(CompressionFormat::fromRecord(f.waveFormatRecord()), f);
    }
    // A bitrate the chooser does not offer and an unknown name both give no format.
    EXPECT_FALSE(CompressionFormat::fromName(QStringLiteral("mp3:100")));
    EXPECT_FALSE(CompressionFormat::fromName(QStringLiteral("wma")));
}

} // namespace
