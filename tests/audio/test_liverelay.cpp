// The live relay: the live input heard on the station's output at the level its volume sets.
#include "audio/capture.h"
#include "audio/levelmeter.h"
#include "audio/livemixer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <thread>
#include <vector>

using namespace veltra::audio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

QString pactl(const QStringList& args) {
    QProcess p;
    p.start("pactl", args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

int markedLoopbacks() {
    int n = 0;
    for (const QString& line : pactl({"list", "short", "modules"}).split('\n'))
        if (line.contains("module-loopback") && line.contains("veltra.relay")) ++n;
    return n;
}

// Waits until the output's peak settles into [low, high] (the fixture's sine source delivers in 2 s blocks,
// so a change takes a few seconds to come through); returns the last peak seen.
int waitForOutputPeak(LevelMeter& out, int low, int high, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int settled = 0;
    uint64_t seen = out.intervals();
    while (Clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        if (out.intervals() == seen) continue;
        seen = out.intervals();
        const int p = out.peak();
        settled = (p >= low && p <= high) ? settled + 1 : 0;
        if (settled >= 6) return p; // 300 ms in range
    }
    return out.peak();
}

// Puts the fixture back as the other tests expect it, also after a failed assertion.
struct RestoreServer {
    QStringList modules; // loaded by the test, unloaded last first
    ~RestoreServer() {
        for (const QString& line : pactl({"list", "short", "modules"}).split('\n'))
            if (line.contains("veltra.relay")) pactl({"unload-module", line.section('\t', 0, 0)});
        for (auto it = modules.rbegin(); it != modules.rend(); ++it)
            pactl({"unload-module", *it});
        pactl({"set-source-volume", "line_in", "100%"});
        pactl({"set-source-mute", "line_in", "0"});
    }
};

} // namespace

TEST(LiveRelay, LineInIsHeardAtFullVolumeAndSilentAtZero) {
    RestoreServer restore;
    SoundCardMixer mixer;
    ASSERT_TRUE(mixer.waitConnected(3000));
    const int c = mixer.connectionOf("line_in");
    ASSERT_GE(c, 0);
    LevelMeter out;
    ASSERT_TRUE(out.start("out.monitor"));

    mixer.setVolume(c, 65536); // the live fade's top level
    ASSERT_TRUE(mixer.startRelay(c, "out"));
    EXPECT_TRUE(mixer.isRelaying());
    EXPECT_EQ(markedLoopbacks(), 1);
    // The sine is at half of full scale; the relay passes it unchanged.
    EXPECT_NEAR(waitForOutputPeak(out, 16000, 16800, 8000), 16384, 400);

    mixer.setVolume(c, 0);
    EXPECT_LE(waitForOutputPeak(out, 0, 2, 8000), 2);

    mixer.setVolume(c, 65535);
    EXPECT_NEAR(waitForOutputPeak(out, 16000, 16800, 8000), 16384, 400);
    mixer.stopRelay();
    EXPECT_FALSE(mixer.isRelaying());
    EXPECT_EQ(markedLoopbacks(), 0);
    EXPECT_LE(waitForOutputPeak(out, 0, 2, 8000), 2);
}

TEST(LiveRelay, ALeftoverRelayIsReplacedAndTheRelayOutlivesTheProgram) {
    RestoreServer restore;
    // What a crashed program leaves on the server.
    const QString leftover = pactl({"load-module", "module-loopback", "source=silence", "sink=out",
                                    "sink_input_properties=veltra.relay=1"});
    ASSERT_FALSE(leftover.isEmpty());
    ASSERT_EQ(markedLoopbacks(), 1);
    {
        SoundCardMixer mixer;
        ASSERT_TRUE(mixer.waitConnected(3000));
        ASSERT_TRUE(mixer.startRelay(mixer.connectionOf("silence"), "out"));
        ASSERT_TRUE(mixer.startRelay(mixer.connectionOf("line_in"), "out")); // moves the relay
        EXPECT_EQ(markedLoopbacks(), 1);
        EXPECT_TRUE(pactl({"list", "short", "modules"}).contains("source=line_in"));
        EXPECT_FALSE(pactl({"list", "short", "modules"})
                         .split('\n')
                         .filter("module-loopback")
                         .join("")
                         .contains("source=silence"));
    }
    // The program has ended: the live input stays on the air, as through a sound card's own mixer.
    EXPECT_EQ(markedLoopbacks(), 1);
    SoundCardMixer next; // the next start takes it over and can switch it off
    ASSERT_TRUE(next.waitConnected(3000));
    ASSERT_TRUE(next.startRelay(next.connectionOf("line_in"), "out"));
    EXPECT_EQ(markedLoopbacks(), 1);
    next.stopRelay();
    EXPECT_EQ(markedLoopbacks(), 0);
}

TEST(LiveRelay, RefusesNamesThatAreNoServerNames) {
    SoundCardMixer mixer;
    ASSERT_TRUE(mixer.waitConnected(3000));
    const int c = mixer.connectionOf("line_in");
    for (const QString& sink : {QString("out source=silence"), QString("out'"), QString("no_such_sink")})
        EXPECT_FALSE(mixer.startRelay(c, sink)) << sink.toStdString();
    EXPECT_FALSE(mixer.startRelay(15, "out")); // no source on that connection
    EXPECT_EQ(markedLoopbacks(), 0);
}

namespace {

// Notes when a tone first arrives on a stream, as a steady-clock time corrected by the frames that came
// after the onset in the same fragment.
class OnsetSink : public InputSink {
  public:
    void onInput(const int16_t* samples, int64_t frames) override {
        if (m_found.load()) return;
        for (int64_t i = 0; i < frames; ++i) {
            if (std::abs(int{samples[2 * i]}) > 3000) {
                const auto after = std::chrono::microseconds((frames - i) * 1000000 / 44100);
                m_onset = Clock::now() - after;
                m_found.store(true);
                return;
            }
        }
    }
    std::atomic<bool> m_found{false};
    Clock::time_point m_onset;
};

} // namespace

// The relay's latency on an input that delivers as the clock goes (a real sound card's does): a tone is
// switched on by its volume and timed on the live source and on the output's monitor.
TEST(LiveRelay, LatencyOnAPacedInput) {
    RestoreServer restore;
    QTemporaryDir dir;
    const QString feed =
        pactl({"load-module", "module-null-sink", "sink_name=feed", "rate=44100", "norewinds=1"});
    const QString studio =
        pactl({"load-module", "module-remap-source", "master=feed.monitor", "source_name=studio"});
    restore.modules << feed << studio;
    ASSERT_FALSE(feed.isEmpty());
    ASSERT_FALSE(studio.isEmpty());
    // Ten seconds of a 1 kHz tone at half scale, played into the feed.
    const QString tone = dir.filePath("tone.wav");
    {
        SF_INFO info{0, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
        SNDFILE* f = sf_open(tone.toLocal8Bit().constData(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> s(2 * 441000);
        for (size_t i = 0; i < s.size() / 2; ++i)
            s[2 * i] = s[2 * i + 1] =
                static_cast<int16_t>(16384 * std::sin(2 * M_PI * 1000.0 * double(i) / 44100));
        sf_writef_short(f, s.data(), 441000);
        sf_close(f);
    }
    QProcess player;
    player.start("paplay", {"-d", "feed", tone});
    ASSERT_TRUE(player.waitForStarted());

    double latencyMs = -1;
    {
        SoundCardMixer mixer;
        ASSERT_TRUE(mixer.waitConnected(3000));
        int c = -1;
        for (int i = 0; i < 200 && c < 0; ++i, std::this_thread::sleep_for(10ms))
            c = mixer.connectionOf("studio");
        ASSERT_GE(c, 0);
        mixer.setVolume(c, 0);
        ASSERT_TRUE(mixer.startRelay(c, "out", 20));
        std::this_thread::sleep_for(1500ms); // let the loopback settle at its latency

        OnsetSink atSource, atOutput;
        PulseInput source(atSource), output(atOutput);
        ASSERT_TRUE(source.open("studio"));
        ASSERT_TRUE(output.open("out.monitor"));
        std::this_thread::sleep_for(300ms);
        mixer.setVolume(c, 65535);
        for (int i = 0; i < 300 && !(atSource.m_found && atOutput.m_found); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(atSource.m_found);
        ASSERT_TRUE(atOutput.m_found);
        latencyMs = std::chrono::duration<double, std::milli>(atOutput.m_onset - atSource.m_onset).count();
        mixer.stopRelay();
    }
    player.kill();
    player.waitForFinished();
    std::printf("[ figures  ] relay latency (source to output monitor): %.0f ms\n", latencyMs);
    EXPECT_GT(latencyMs, 0.0);
    EXPECT_LT(latencyMs, 1000.0);
}
