// The loudness meter over generated tracks: WAV and MP3 at several levels, mono and more channels, the
// part between the cues, silence, and files it cannot read. The reference is libebur128 run here over
// the samples the track was made from.
#include "audio/loudnessmeter.h"
#include "audio/truepeak.h"
#include "audiotestutil.h"
#include "support/loudnessref.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace veltra;
using namespace veltra::audio::test;
using namespace veltra::test;

namespace {

constexpr int kRate = 48000;

Signal noise(uint32_t seed) {
    return bandNoise(seed);
}

LoudnessFigures reference(const Signal& s, int rate, int channels, int64_t from, int64_t to) {
    return referenceLoudness(s, rate, channels, from, to);
}

// The signal scaled to `lufs` integrated over its first `frames`.
Signal atLevel(const Signal& s, double lufs, int64_t frames) {
    return atLoudness(s, lufs, kRate, frames);
}

enum class Format { Wav16, WavFloat, Mp3 };

bool write(Format format, const std::string& path, int channels, int64_t frames, const Signal& s) {
    switch (format) {
    case Format::Wav16:
        return writeWav16(path, kRate, channels, frames, s);
    case Format::WavFloat:
        return writeFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, channels, frames, s);
    case Format::Mp3:
        return writeMp3(path, kRate, channels, frames, s, "-b 320");
    }
    return false;
}

struct LevelCase {
    const char* name;
    Format format;
    int channels;
    bool tone;   // a 1 kHz sine, else white noise
    double lufs; // the level it is made at
};

class LoudnessLevels : public testing::TestWithParam<LevelCase> {};

// Whatever the format, level and signal, the meter reads what libebur128 reads over the source samples.
TEST_P(LoudnessLevels, MeasuresWhatTheReferenceMeterReadsOverTheSource) {
    const LevelCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int64_t frames = int64_t(kRate) * 6;
    const Signal base = c.tone ? sine(1000, kRate, 1.0) : noise(7);
    const Signal s = atLevel(base, c.lufs, frames);
    const std::string path = dir.filePath(QStringLiteral("track")).toStdString();
    ASSERT_TRUE(write(c.format, path, c.channels, frames, s)) << "could not make the track (lame?)";
    const LoudnessFigures ref = reference(s, kRate, c.channels, 0, frames);

    QString error;
    const auto measured = measureLoudness(QString::fromStdString(path), 0, 0, &error);
    ASSERT_TRUE(measured) << error.toStdString();
    EXPECT_NEAR(measured->integrated, ref.integrated, 0.3);
    if (c.channels != 1) { // mono counts on both channels
        EXPECT_NEAR(measured->integrated, c.lufs, 0.3);
    }
    // A steady signal has next to no range; the true peak lies at or above the sample peak.
    EXPECT_GE(measured->range, 0.0);
    EXPECT_LT(measured->range, 1.0);
    EXPECT_NEAR(measured->truePeak, ref.truePeak, c.format == Format::Mp3 ? 1.0 : 0.2);
}

const LevelCase kLevelCases[] = {
    {"wav16_tone_m30", Format::Wav16, 2, true, -30},    {"wav16_tone_m18", Format::Wav16, 2, true, -18},
    {"wav16_tone_m8", Format::Wav16, 2, true, -8},      {"float_noise_m30", Format::WavFloat, 2, false, -30},
    {"float_noise_m8", Format::WavFloat, 2, false, -8}, {"mono_tone_m18", Format::Wav16, 1, true, -18},
    {"mp3_tone_m30", Format::Mp3, 2, true, -30},        {"mp3_noise_m18", Format::Mp3, 2, false, -18},
    {"mp3_tone_m8", Format::Mp3, 2, true, -8},          {"mp3_mono_noise_m18", Format::Mp3, 1, false, -18},
};

INSTANTIATE_TEST_SUITE_P(Tracks, LoudnessLevels, testing::ValuesIn(kLevelCases),
                         [](const testing::TestParamInfo<LevelCase>& p) { return p.param.name; });

// A mono track plays on both channels: it is as loud as the stereo track with the same signal in each.
TEST(LoudnessMeter, MonoIsAsLoudAsTheSameSignalOnBothChannels) {
    QTemporaryDir dir;
    const int64_t frames = int64_t(kRate) * 4;
    const Signal s = sine(1000, kRate, 0.25);
    const std::string mono = dir.filePath(QStringLiteral("mono.wav")).toStdString();
    const std::string stereo = dir.filePath(QStringLiteral("stereo.wav")).toStdString();
    ASSERT_TRUE(writeWav16(mono, kRate, 1, frames, s));
    ASSERT_TRUE(writeWav16(stereo, kRate, 2, frames, s));
    const auto m = measureLoudness(QString::fromStdString(mono), 0, 0);
    const auto st = measureLoudness(QString::fromStdString(stereo), 0, 0);
    ASSERT_TRUE(m && st);
    EXPECT_NEAR(m->integrated, st->integrated, 0.05);
    EXPECT_NEAR(m->truePeak, st->truePeak, 0.05);
}

// The players play the first two channels of a file with more: the others do not count.
TEST(LoudnessMeter, ChannelsBeyondTheFirstTwoDoNotCount) {
    QTemporaryDir dir;
    const int64_t frames = int64_t(kRate) * 4;
    const Signal quiet = sine(1000, kRate, 0.05), loud = noise(3);
    const std::string quad = dir.filePath(QStringLiteral("quad.wav")).toStdString();
    ASSERT_TRUE(writeWav16(quad, kRate, 4, frames,
                           [&](int64_t i, int ch) { return ch < 2 ? quiet(i, ch) : 0.9 * loud(i, ch); }));
    const auto m = measureLoudness(QString::fromStdString(quad), 0, 0);
    ASSERT_TRUE(m);
    const LoudnessFigures ref = reference(quiet, kRate, 2, 0, frames);
    EXPECT_NEAR(m->integrated, ref.integrated, 0.1);
    EXPECT_NEAR(m->truePeak, ref.truePeak, 0.2);
}

// Only the part between the cues counts: a quiet part and a loud part are told apart by the cues, an end
// cue at or before the start cue means to the end, and cues beyond the end are held to the file.
TEST(LoudnessMeter, OnlyThePartBetweenTheCuesCounts) {
    QTemporaryDir dir;
    const int64_t seconds = kRate;
    const Signal quiet = atLevel(sine(1000, kRate, 1.0), -30, 4 * seconds);
    const Signal loud = atLevel(noise(11), -10, 4 * seconds);
    const Signal both = [&](int64_t i, int ch) { return i < 4 * seconds ? quiet(i, ch) : loud(i, ch); };
    for (Format format : {Format::WavFloat, Format::Mp3}) {
        SCOPED_TRACE(format == Format::Mp3 ? "mp3" : "wav");
        const std::string path =
            dir.filePath(format == Format::Mp3 ? QStringLiteral("t.mp3") : QStringLiteral("t.wav"))
                .toStdString();
        ASSERT_TRUE(write(format, path, 2, 8 * seconds, both));
        const QString file = QString::fromStdString(path);
        struct Cues {
            qint32 start, end;
            double lufs; // expected
        };
        const double whole = reference(both, kRate, 2, 0, 8 * seconds).integrated;
        const Cues cues[] = {
            {0, 4000, -30},     // the quiet part
            {4000, 8000, -10},  // the loud part
            {4000, 0, -10},     // an end before the start: to the end
            {4500, 60000, -10}, // an end beyond the file: to its end
            {0, 0, whole},      // no cues: the whole file
        };
        for (const Cues& c : cues) {
            SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
            const auto m = measureLoudness(file, c.start, c.end);
            ASSERT_TRUE(m);
            EXPECT_NEAR(m->integrated, c.lufs, 0.3);
        }
    }
}

TEST(LoudnessMeter, SilenceHasNoLoudnessAndNoPeak) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("silence.wav")).toStdString();
    ASSERT_TRUE(writeWav16(path, kRate, 2, kRate * 5, [](int64_t, int) { return 0.0; }));
    const auto m = measureLoudness(QString::fromStdString(path), 0, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->integrated, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(m->truePeak, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(m->range, 0.0);
}

TEST(LoudnessMeter, AFileItCannotReadIsAnErrorNamingIt) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.mp3"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, 'x'));
    }
    for (const QString& file : {dir.filePath(QStringLiteral("missing.wav")), garbage, QString()}) {
        QString error;
        EXPECT_FALSE(measureLoudness(file, 0, 0, &error)) << file.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.startsWith(file)) << error.toStdString();
    }
}

// The record to store carries the cues and the file's identity, and stays current until one changes.
TEST(LoudnessMeter, AMeasuredTrackIsCurrentUntilItsCuesOrItsFileChange) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.wav"));
    ASSERT_TRUE(writeWav16(file.toStdString(), kRate, 2, kRate * 6, sine(1000, kRate, 0.1)));
    LibraryRow row;
    row.Aa = 5;
    row.Start = 500;
    row.End = 5500;
    row.Filename = file;
    QString error;
    const auto m = measureTrack(row, &error);
    ASSERT_TRUE(m) << error.toStdString();
    EXPECT_EQ(m->Start, 500);
    EXPECT_EQ(m->End, 5500);
    EXPECT_EQ(m->Filename, file);
    EXPECT_EQ(m->fileSize, QFileInfo(file).size());
    EXPECT_TRUE(loudnessIsCurrent(*m, row));

    struct Change {
        const char* what;
        std::function<void(LibraryRow&)> change;
    };
    const Change changes[] = {
        {"start cue", [](LibraryRow& r) { r.Start = 400; }},
        {"end cue", [](LibraryRow& r) { r.End = 5600; }},
        {"file name", [&](LibraryRow& r) { r.Filename = dir.filePath(QStringLiteral("other.wav")); }},
        {"file's time",
         [&](LibraryRow&) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(m->fileModified + 2000),
                                       QFileDevice::FileModificationTime));
         }},
        {"file's size",
         [&](LibraryRow&) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("\0\0\0\0", 4);
             f.close();
             QFile g(file); // the same time of change as before: only the size differs
             ASSERT_TRUE(g.open(QIODevice::ReadWrite));
             ASSERT_TRUE(g.setFileTime(QDateTime::fromMSecsSinceEpoch(m->fileModified),
                                       QFileDevice::FileModificationTime));
         }},
        {"file gone", [&](LibraryRow&) { ASSERT_TRUE(QFile::remove(file)); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        LibraryRow changed = row;
        c.change(changed);
        EXPECT_FALSE(loudnessIsCurrent(*m, changed));
        if (c.what == std::string("file's time")) { // put back for the next one
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(m->fileModified),
                                      QFileDevice::FileModificationTime));
            EXPECT_TRUE(loudnessIsCurrent(*m, row));
        }
    }
    EXPECT_FALSE(measureTrack(row, &error)); // the file is gone
    EXPECT_TRUE(error.contains(file));
}

} // namespace

// ---- the true peak ----

// The meter's own true peak against libebur128's over the same samples: tones at the rates below 96 kHz
// (among them one whose peaks fall between the samples, where the true peak is 3 dB above the samples'),
// noise, clicks, mono and stereo, given in blocks of odd sizes so that the filter's history crosses them.
TEST(TruePeak, AgreesWithLibebur128) {
    const auto tone = [](double freq, int rate, double amplitude, double phase) -> LoudnessSignal {
        return [=](int64_t i, int ch) {
            return amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / rate + phase + 0.3 * ch);
        };
    };
    struct Case {
        const char* name;
        int rate, channels;
        LoudnessSignal signal;
    } cases[] = {
        {"997 Hz", 44100, 2, tone(997, 44100, 0.5, 0)},
        {"a quarter of the rate, peaks between the samples", 48000, 2,
         tone(12000, 48000, 0.9, std::numbers::pi / 4)},
        {"a quarter of the rate, mono", 44100, 1, tone(11025, 44100, 0.7, std::numbers::pi / 4)},
        {"17 kHz", 44100, 2, tone(17000, 44100, 0.8, 0.1)},
        {"19 kHz at the lowest rate below 96 kHz", 88200, 2, tone(19000, 88200, 0.8, 0.2)},
        {"noise", 48000, 2, [n = noise(7)](int64_t i, int ch) { return 0.5 * n(i, ch); }},
        {"clicks over a quiet tone", 44100, 2,
         [](int64_t i, int ch) { return i % 4410 == 17 ? 0.95 : 0.01 * std::sin(double(i + ch) / 7); }},
        {"silence", 44100, 2, [](int64_t, int) { return 0.0; }},
    };
    // Both versions of the filter: the one this processor chose at start, and the plain one of processors
    // without AVX2.
    for (const bool plain : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(plain ? "the plain version" : "the version chosen at start");
        audio::TruePeakMeter::usePlainVersionOnly(plain);
        const int64_t frames = int64_t(c.rate) * 3;
        std::vector<float> samples(size_t(frames) * size_t(c.channels));
        for (int64_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                samples[size_t(i * c.channels + ch)] = float(c.signal(i, ch));
        audio::TruePeakMeter meter(c.channels, c.channels);
        double samplePeak = 0;
        for (int64_t at = 0, n = 1; at < frames; at += n, n = n * 7 % 9973 + 1) {
            const int64_t count = std::min(n, frames - at);
            meter.add(samples.data() + at * c.channels, count);
        }
        for (float s : samples)
            samplePeak = std::max(samplePeak, double(std::fabs(s)));
        // libebur128 over the very same float samples.
        ebur128_state* st = ebur128_init(unsigned(c.channels), static_cast<unsigned long>(c.rate),
                                         EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float(st, samples.data(), size_t(frames));
        double reference = 0, p = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            if (ebur128_true_peak(st, unsigned(ch), &p) == EBUR128_SUCCESS) reference = std::max(reference, p);
        ebur128_destroy(&st);
        EXPECT_GE(meter.peak(), samplePeak); // never below the samples themselves
        if (reference == 0) {
            EXPECT_EQ(meter.peak(), 0);
            continue;
        }
        EXPECT_NEAR(20 * std::log10(meter.peak()), 20 * std::log10(reference), 0.05)
            << "own " << meter.peak() << ", libebur128 " << reference << ", samples " << samplePeak;
    }
    audio::TruePeakMeter::usePlainVersionOnly(false);
}
