// The real output: tones played through PortAudio into the sound server's null sink and captured back
// from its monitor; a crossfade heard in the capture; the sound server going away and coming back.
#include "audio/audioformat.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/player.h"
#include "audio/serveroutput.h"
#include "audiotestutil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace veltra::audio;
using namespace veltra::audio::test;

namespace {

// Records the null sink's monitor into a WAV file while it lives.
class Capture {
  public:
    explicit Capture(const QString& path) : path_(path) {
        process_.start("parec", {"-d", "out.monitor", "--file-format=wav", "--rate=44100", "--channels=2",
                                 "--format=s16le", "--latency-msec=20", path});
        process_.waitForStarted();
        QThread::msleep(300); // the stream is connected and recording
    }
    std::vector<int16_t> stop() {
        process_.terminate();
        process_.waitForFinished(5000);
        return readWav(path_.toStdString());
    }

  private:
    QString path_;
    QProcess process_;
};

// First frame from which the tone at freq is clearly present (10 ms windows), or -1.
int64_t onset(const std::vector<int16_t>& s, double freq, double level) {
    for (int64_t f = 0; size_t(f + 441) * 2 <= s.size(); f += 441)
        if (tonePower(s, f, f + 441, freq, 44100) > level) return f;
    return -1;
}

void waitMs(int ms) {
    QThread::msleep(ulong(ms));
}

class PulseOutput : public testing::Test {
  protected:
    void SetUp() override {
        output_ = std::make_unique<WaveOutput>(makePortAudioBackend());
        output_->setBufferSize(4096);
        output_->setNumBuffers(4);
        for (int k = 1; k <= 4; ++k)
            mix_.setInput(k, &players_[k - 1]);
        output_->setSource(&mix_);
    }
    void TearDown() override { output_->close(); }

    QTemporaryDir dir_;
    Player players_[4];
    Mix mix_;
    std::unique_ptr<WaveOutput> output_;
};

TEST_F(PulseOutput, DevicesAreListedAndTheDefaultOpens) {
    EXPECT_FALSE(output_->deviceNames().empty());
    EXPECT_EQ(output_->state(), OutputState::Closed);
    ASSERT_TRUE(output_->open()) << output_->lastError();
    EXPECT_EQ(output_->state(), OutputState::Open);
    output_->setDevice(1000); // no such device: the next open says so
    output_->close();
    EXPECT_FALSE(output_->start());
    EXPECT_EQ(output_->state(), OutputState::Closed);
}

// The first entry of the sound-card list: the sound server's own name for its default output, followed
// when the default changes; nothing, and no long wait, where no server answers.
TEST_F(PulseOutput, TheDefaultOutputIsNamedAsTheSystemNamesIt) {
    const auto pactl = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const QString before = pactl({QStringLiteral("get-default-sink")});
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=studio_desk"),
                                  QStringLiteral("sink_properties=device.description=Studio-Desk-Output")});
    ASSERT_FALSE(module.isEmpty());
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("studio_desk")});
    EXPECT_EQ(serverDefaultOutputName(2000), QStringLiteral("Studio-Desk-Output"));
    EXPECT_EQ(output_->defaultDeviceName(), "Studio-Desk-Output");
    pactl({QStringLiteral("set-default-sink"), before});
    pactl({QStringLiteral("unload-module"), module});
    EXPECT_EQ(pactl({QStringLiteral("get-default-sink")}), before);
    EXPECT_FALSE(serverDefaultOutputName(2000).isEmpty());

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(serverDefaultOutputName(300, QStringLiteral("unix:/nonexistent/native")), QString());
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(PulseOutput, ToneComesOutAtItsLevelAndFrequency) {
    const std::string tone = dir_.filePath("tone.wav").toStdString();
    ASSERT_TRUE(writeWav16(tone, 44100, 2, 44100 * 2, sine(1000, 44100, 0.5)));
    Capture capture(dir_.filePath("got.wav"));
    ASSERT_TRUE(players_[0].setFileName(tone));
    ASSERT_TRUE(mix_.enable(1));
    ASSERT_TRUE(output_->start()) << output_->lastError();
    EXPECT_EQ(output_->state(), OutputState::Playing);
    while (mix_.isPlaying(1))
        waitMs(20);
    waitMs(400);
    EXPECT_GE(output_->bytesPlayed(), 2 * kBytesPerSecond);
    const std::vector<int16_t> got = capture.stop();
    const int64_t start = onset(got, 1000, 0.1);
    ASSERT_GE(start, 0) << "no tone captured";
    const int64_t from = start + 4410, to = start + 44100 + 22050;
    EXPECT_NEAR(zeroCrossingHz(got, from, to, 44100), 1000.0, 1.0);
    EXPECT_NEAR(rms(got, from, to, 0), 0.5 / std::sqrt(2.0), 0.02); // within 0.5 dB
    EXPECT_NEAR(rms(got, from, to, 1), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(rms(got, start + 44100 * 2 + 4410, start + 44100 * 2 + 8820), 0.01); // it ended
}

TEST_F(PulseOutput, CrossfadeIsHeard) {
    const std::string a = dir_.filePath("a.wav").toStdString(), b = dir_.filePath("b.wav").toStdString();
    ASSERT_TRUE(writeWav16(a, 44100, 2, 44100 * 8, sine(440, 44100, 0.4)));
    ASSERT_TRUE(writeWav16(b, 44100, 2, 44100 * 4, sine(1320, 44100, 0.4)));
    ASSERT_TRUE(players_[0].setFileName(a));
    ASSERT_TRUE(players_[1].setFileName(b));
    Capture capture(dir_.filePath("got.wav"));
    ASSERT_TRUE(mix_.enable(1));
    ASSERT_TRUE(output_->start());
    waitMs(1000);
    // The next song starts while the old one fades out over 2 s.
    ASSERT_TRUE(mix_.enable(2));
    players_[0].fadeOut(2000);
    waitMs(2600);
    EXPECT_FALSE(mix_.isPlaying(1));
    EXPECT_TRUE(mix_.isPlaying(2));
    waitMs(300);
    const std::vector<int16_t> got = capture.stop();
    const int64_t b0 = onset(got, 1320, 0.2);
    ASSERT_GT(b0, 0);
    auto levelA = [&](double seconds) {
        const int64_t f = b0 + int64_t(seconds * 44100);
        return tonePower(got, f - 882, f + 882, 440, 44100) / 0.4;
    };
    EXPECT_NEAR(levelA(-0.3), 1.0, 0.05); // before the fade
    EXPECT_NEAR(levelA(0.5), 0.75, 0.07); // the linear fade, a quarter down
    EXPECT_NEAR(levelA(1.0), 0.5, 0.07);
    EXPECT_NEAR(levelA(1.5), 0.25, 0.07);
    EXPECT_LT(levelA(2.2), 0.01); // silent after 2 s
    EXPECT_NEAR(tonePower(got, b0 + 4410, b0 + 44100 * 2, 1320, 44100), 0.4, 0.03);
}

// The sound card's buffers at both ends of what radio.ini allows (32 bytes x 2 and 20000 bytes x 500) and
// a new installation's: each opens, the tone comes out whole, and the latency the device granted and the
// sound server's own figure for the stream are there to show (the default's within what a key may take).
TEST_F(PulseOutput, BuffersAtBothEndsOfTheirRangePlayAndReportTheirLatency) {
    struct Case {
        const char* name;
        int bufferBytes, buffers;
    };
    const Case cases[] = {
        {"the smallest", 32, 2}, {"a new installation's", 3528, 4}, {"the largest", 20000, 500}};
    const std::string tone = dir_.filePath("tone.wav").toStdString();
    ASSERT_TRUE(writeWav16(tone, 44100, 2, 44100, sine(1000, 44100, 0.5)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        output_->close();
        output_->setBufferSize(c.bufferBytes);
        output_->setNumBuffers(c.buffers);
        Capture capture(dir_.filePath(QStringLiteral("got-%1.wav").arg(c.bufferBytes)));
        ASSERT_TRUE(players_[0].setFileName(tone));
        ASSERT_TRUE(mix_.enable(1));
        ASSERT_TRUE(output_->start()) << output_->lastError();
        const double asked = WaveOutput::askedLatency(c.bufferBytes, c.buffers);
        const double granted = output_->backend().latencySeconds();
        EXPECT_GT(granted, 0.0);
        EXPECT_GE(granted, asked * 0.5) << "the device grants about what is asked, or more";
        if (c.bufferBytes == 3528) {
            EXPECT_LE(granted, 0.150);
        }
        waitMs(300);
        EXPECT_GT(serverStreamLatency(2000), 0.0) << "the server reports the stream's latency";
        // Heard to its end: a large buffer takes the whole tone at once and plays it out in real time.
        for (int i = 0; i < 100 && mix_.isPlaying(1); ++i)
            waitMs(50);
        waitMs(1600);
        const std::vector<int16_t> got = capture.stop();
        output_->close();
        const int64_t start = onset(got, 1000, 0.1);
        ASSERT_GE(start, 0) << "no tone captured";
        const int64_t from = start + 2205, to = start + 44100 - 2205;
        ASSERT_LE(size_t(to) * 2, got.size());
        EXPECT_NEAR(zeroCrossingHz(got, from, to, 44100), 1000.0, 1.0);
        EXPECT_NEAR(rms(got, from, to, 0), 0.5 / std::sqrt(2.0), 0.02);
    }
}

TEST_F(PulseOutput, SoundServerLossIsReportedAndTheNextStartWorks) {
    const std::string tone = dir_.filePath("tone.wav").toStdString();
    ASSERT_TRUE(writeWav16(tone, 44100, 2, 44100 * 30, sine(1000, 44100, 0.3)));
    ASSERT_TRUE(players_[0].setFileName(tone));
    ASSERT_TRUE(mix_.enable(1));
    ASSERT_TRUE(output_->start());
    waitMs(500);
    ASSERT_GT(output_->bytesPlayed(), 0);

    ASSERT_EQ(std::system("pactl exit"), 0);
    QElapsedTimer timer;
    timer.start();
    OutputState state = OutputState::Playing;
    int64_t longestCallMs = 0;
    while (timer.elapsed() < 5000) {
        QElapsedTimer call;
        call.start();
        state = output_->state();
        longestCallMs = std::max<int64_t>(longestCallMs, call.elapsed());
        if (state == OutputState::Closed) break;
        waitMs(50);
    }
    EXPECT_EQ(state, OutputState::Closed);
    EXPECT_TRUE(output_->deviceLost());
    EXPECT_LT(longestCallMs, 200);  // nothing blocks
    EXPECT_FALSE(output_->start()); // no server: a clear failure, no hang

    std::string restart = SOURCE_DIR;
    restart.append("/tests/fixtures/pulse-start.sh ").append(VELTRA_TEST_PULSE_DIR);
    ASSERT_EQ(std::system(restart.c_str()), 0);
    ASSERT_TRUE(output_->start()) << output_->lastError();
    EXPECT_FALSE(output_->deviceLost());
    const int64_t before = output_->bytesPlayed();
    waitMs(500);
    EXPECT_GT(output_->bytesPlayed(), before + kBytesPerSecond / 4);
    EXPECT_EQ(output_->state(), OutputState::Playing);
}

} // namespace
