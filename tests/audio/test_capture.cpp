// Recording from the sound server's inputs into WAVE files, and the input level meter.
#include "audio/capture.h"
#include "audio/levelmeter.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <thread>
#include <vector>

using namespace veltra::audio;
using namespace std::chrono_literals;

namespace {

// Result of reading a file back with libsndfile: ok stays false when the file cannot be opened,
// and peak is the largest absolute sample over every channel and frame.
struct Read {
    bool ok = false;
    int64_t frames = 0;
    int rate = 0, channels = 0, format = 0;
    int peak = 0;
    std::vector<int16_t> samples;
};

// Copies the header's rate, channel count and format, then reads all frames as 16-bit samples, so
// each test can check both the file's layout and its content in one call.
Read readBack(const QString& path) {
    Read r;
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return r;
    r.ok = true;
    r.frames = info.frames;
    r.rate = info.samplerate;
    r.channels = info.channels;
    r.format = info.format;
    r.samples.resize(static_cast<size_t>(info.frames * info.channels));
    // frames is overwritten with the count actually read, so a file whose header claims more than
    // it holds reports what could really be read.
    r.frames = sf_readf_short(f, r.samples.data(), info.frames);
    for (int16_t s : r.samples)
        r.peak = std::max(r.peak, std::abs(int{s}));
    sf_close(f);
    return r;
}

// Converts a frame count at 44100 Hz to whole milliseconds, truncating: 66150 frames give 1500,
// 44099 give 999.
int64_t msOf(int64_t frames) {
    return frames * 1000 / 44100;
}

// A sink that only counts the frames it is given; the lookup test below needs it only to build a
// PulseInput.
class CountingSink : public InputSink {
  public:
    void onInput(const int16_t*, int64_t frames) override { m_frames += frames; }
    std::atomic<int64_t> m_frames{0};
};

} // namespace

// One second from line_in must give a 16-bit stereo 44.1 kHz WAVE whose length matches the
// recorder's own position within 50 ms.
TEST(Capture, RecordsLineInWithItsLengthAndLevel) {
    QTemporaryDir dir;
    const QString path = dir.filePath("1.wav");
    Capture capture;
    ASSERT_TRUE(capture.start(path, "line_in")) << capture.errorString().toStdString();
    EXPECT_TRUE(capture.isRecording());
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(capture.stop()) << capture.errorString().toStdString();
    EXPECT_FALSE(capture.isRecording());
    const Read r = readBack(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(r.rate, 44100);
    EXPECT_EQ(r.channels, 2);
    // The fixture's sine source delivers its sound in blocks of up to 2 s, so the length is compared with
    // the recorder's own position, not with the wall clock (see the monitor case below for that).
    EXPECT_NEAR(msOf(r.frames), capture.positionMs(), 50);
    // After a 1000 ms sleep the position must reach at least 950 ms, which leaves 50 ms for
    // startup and block timing.
    EXPECT_GE(capture.positionMs(), 950);
    EXPECT_NEAR(r.peak, 16384, 2); // the sine is at half of full scale
    EXPECT_EQ(capture.lostFrames(), 0);
}

// Both devices must record pure zeros, and the file length must always match the reported
// position. Only out.monitor is also held to the wall clock, because its input is paced in real
// time.
TEST(Capture, LengthFollowsTheClockOnAPacedInputAndSilenceStaysSilent) {
    QTemporaryDir dir;
    for (const char* device : {"out.monitor", "silence"}) {
        const QString path = dir.filePath(QString(device) + ".wav");
        Capture capture;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(capture.start(path, device)) << capture.errorString().toStdString();
        std::this_thread::sleep_for(1500ms);
        // elapsed runs from before start() to just before stop(), so about 1500 ms of wall time is
        // compared with the file.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        ASSERT_TRUE(capture.stop());
        const Read r = readBack(path);
        ASSERT_TRUE(r.ok) << device;
        EXPECT_EQ(r.peak, 0) << device;
        EXPECT_NEAR(msOf(r.frames), capture.positionMs(), 50) << device;
        if (QString(device) == "out.monitor") {
            EXPECT_NEAR(msOf(r.frames), elapsed, 50) << device;
        }
    }
}

// After 2300 ms of recording with a commit about once a second, a copy of the live file must
// already hold at least 1000 ms.
TEST(Capture, AFileCopiedMidRecordingIsReadable) {
    // What a crash leaves behind: the file as it stands on disk while recording goes on.
    QTemporaryDir dir;
    const QString path = dir.filePath("live.wav");
    Capture capture;
    ASSERT_TRUE(capture.start(path, "out.monitor"));
    std::this_thread::sleep_for(2300ms);
    ASSERT_TRUE(QFile::copy(path, dir.filePath("crash.wav")));
    // The position is read after the copy, so it is an upper bound on what the copy can contain.
    const int64_t position = capture.positionMs();
    capture.stop();
    const Read r = readBack(dir.filePath("crash.wav"));
    ASSERT_TRUE(r.ok);
    EXPECT_GE(msOf(r.frames), 1000); // committed about once a second
    EXPECT_LE(msOf(r.frames), position);
}

// Each block checks one way start() can fail. Each must return false, set an error text and, where
// checked, leave no new file and no changed file behind.
TEST(Capture, StartFailures) {
    QTemporaryDir dir;
    {
        Capture capture; // a folder that does not exist
        EXPECT_FALSE(capture.start(dir.filePath("_Pop/1.wav")));
        EXPECT_TRUE(capture.errorString().contains("_Pop/1.wav")) << capture.errorString().toStdString();
        EXPECT_FALSE(capture.isRecording());
    }
    {
        Capture capture; // no such device: nothing is left behind
        EXPECT_FALSE(capture.start(dir.filePath("2.wav"), "no_such_source"));
        EXPECT_FALSE(capture.errorString().isEmpty());
        EXPECT_FALSE(QFile::exists(dir.filePath("2.wav")));
    }
    {
        // The server address is a socket path in the empty temporary folder, so no server can
        // answer there.
        Capture capture("unix:" + dir.filePath("dead")); // no server
        EXPECT_FALSE(capture.start(dir.filePath("3.wav")));
        EXPECT_FALSE(capture.errorString().isEmpty());
    }
    {
        // An existing file is not touched when the input cannot be opened.
        QFile f(dir.filePath("4.wav"));
        // The older file must keep its bytes when the input cannot be opened.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older audio");
        f.close();
        Capture capture("unix:" + dir.filePath("dead"));
        EXPECT_FALSE(capture.start(dir.filePath("4.wav")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("older audio"));
    }
}

// A name selects a source directly. An empty string or a number selects from the capture sources
// only, so "2" is out of range, and out.monitor can be reached by name but not by number.
TEST(Capture, DeviceByNameNumberOrDefault) {
    struct Case {
        const char* device;
        const char* source; // nullptr: cannot open
    };
    // Capture sources in server order: line_in, silence (the monitor out.monitor is no input device).
    const Case cases[] = {{"", "line_in"},
                          {"0", "line_in"},
                          {"1", "silence"},
                          {"silence", "silence"},
                          {"out.monitor", "out.monitor"},
                          {"2", nullptr},
                          {"-1", nullptr},
                          {"nosuch", nullptr}};
    // Each case gets a fresh sink and input, so a failed open cannot affect the next case.
    for (const Case& k : cases) {
        CountingSink sink;
        PulseInput input(sink);
        const bool opened = input.open(k.device);
        EXPECT_EQ(opened, k.source != nullptr) << k.device;
        if (opened) {
            EXPECT_EQ(input.sourceName().toStdString(), k.source) << k.device;
        }
    }
}

// Writes the same 1000 stereo frames twice. With the default limit the file stays RIFF. With a
// 2000-byte limit, the 8000 data bytes exceed it and the file becomes RF64. Both must have the
// same size and read back the same data.
TEST(WavFileWriter, BecomesRf64PastTheLimitAndStaysReadable) {
    QTemporaryDir dir;
    std::vector<int16_t> frames(2 * 1000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>(i * 7);
    struct Case {
        uint64_t limit;
        const char* tag;
    };
    for (const Case& k : {Case{WavFileWriter::kRiffLimit, "RIFF"}, Case{2000, "RF64"}}) {
        const QString path = dir.filePath(QString(k.tag) + ".wav");
        WavFileWriter wav(k.limit);
        ASSERT_TRUE(wav.open(path));
        ASSERT_TRUE(wav.write(frames.data(), 1000));
        ASSERT_TRUE(wav.write(frames.data(), 1000));
        ASSERT_TRUE(wav.close());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(4), QByteArray(k.tag));
        // The size is the header plus 2000 frames of 4 bytes each (2 channels of 2 bytes), so
        // switching to RF64 must not change the header size.
        EXPECT_EQ(f.size(), WavFileWriter::kHeaderBytes + 2000 * 4);
        const Read r = readBack(path);
        ASSERT_TRUE(r.ok) << k.tag;
        EXPECT_EQ(r.frames, 2000) << k.tag;
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), r.samples.begin())) << k.tag;
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), r.samples.begin() + 2000)) << k.tag;
    }
}

TEST(WavFileWriter, UncommittedDataIsNotClaimed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    std::vector<int16_t> frames(2 * 500, 1000);
    WavFileWriter wav;
    ASSERT_TRUE(wav.open(path));
    EXPECT_EQ(readBack(path).frames, 0); // a valid empty file from the start
    ASSERT_TRUE(wav.write(frames.data(), 500));
    ASSERT_TRUE(wav.commit());
    // These 300 frames are written but not committed, so a copy taken now must still claim only
    // the 500 committed frames.
    ASSERT_TRUE(wav.write(frames.data(), 300)); // not yet committed: a crash here keeps 500 frames
    ASSERT_TRUE(QFile::copy(path, dir.filePath("crash.wav")));
    EXPECT_EQ(readBack(dir.filePath("crash.wav")).frames, 500);
    ASSERT_TRUE(wav.close());
    EXPECT_EQ(readBack(path).frames, 800);
}

// Waits up to 3 s, in 300 steps of 10 ms, for three 50 ms intervals. The peak must be near half of
// full scale for line_in and zero for silence, and stop() must reset it to 0.
TEST(LevelMeter, ReportsThePeakEvery50ms) {
    struct Case {
        const char* device;
        int peak;
    };
    for (const Case& k : {Case{"line_in", 16384}, Case{"silence", 0}}) {
        LevelMeter meter;
        ASSERT_TRUE(meter.start(k.device)) << meter.errorString().toStdString();
        for (int i = 0; i < 300 && meter.intervals() < 3; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(meter.intervals(), 3u) << k.device;
        EXPECT_NEAR(meter.peak(), k.peak, 2) << k.device;
        meter.stop();
        EXPECT_EQ(meter.peak(), 0);
        EXPECT_FALSE(meter.isRunning());
    }
    // On an input paced by the clock, one interval about every 50 ms.
    LevelMeter meter;
    ASSERT_TRUE(meter.start("out.monitor"));
    std::this_thread::sleep_for(1000ms);
    // At 50 ms per interval, 1000 ms gives about 20 intervals, with a tolerance of 3 for timing
    // jitter.
    EXPECT_NEAR(static_cast<double>(meter.intervals()), 20.0, 3.0);
}
