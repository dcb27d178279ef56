// Players and the mixer rendered in virtual time: cues, fades, volume, positions to the sample, ports,
// resampling, the pitch shifter and reproducibility.
#include "audio/audioformat.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/player.h"
#include "audiotestutil.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace veltra::audio;
using namespace veltra::audio::test;

namespace {

// The ramp file lasts ten seconds at 44 100 frames per second, so every cue and fade below is
// measured against 10 000 ms.
constexpr int64_t kRampSeconds = 10;

// Wires four players into the mix and the mix into a WaveOutput on a virtual backend, so that time
// moves on only when a test renders frames itself.
class VirtualMix : public testing::Test {
  protected:
    void SetUp() override {
        ramp_ = dir_.filePath("ramp.wav").toStdString();
        ASSERT_TRUE(writeWav16(ramp_, 44100, 2, 44100 * kRampSeconds, ramp()));
        auto backend = std::make_unique<VirtualBackend>();
        // The output takes ownership of the backend, and device_ keeps a plain pointer to it for
        // rendering, valid while output_ lives.
        device_ = backend.get();
        output_ = std::make_unique<WaveOutput>(std::move(backend));
        // Mix input k is players_[k - 1], the same mapping that player(k) uses.
        for (int k = 1; k <= 4; ++k)
            mix_.setInput(k, &players_[k - 1]);
        output_->setSource(&mix_);
        ASSERT_TRUE(output_->start());
    }
    std::vector<int16_t> renderMs(int64_t ms) { return renderFrames(msToFrames(ms)); }
    std::vector<int16_t> renderFrames(int64_t frames) {
        std::vector<int16_t> out;
        device_->render(frames, &out);
        return out;
    }
    Player& player(int k) { return players_[k - 1]; }

    QTemporaryDir dir_;
    std::string ramp_;
    Player players_[4];
    Mix mix_;
    VirtualBackend* device_ = nullptr;
    // Declared last so that it is destroyed first, before the mix and the players it reads from.
    std::unique_ptr<WaveOutput> output_;
};

// Frames whose right channel (the ramp's constant marker) is not silent.
std::vector<int64_t> audibleFrames(const std::vector<int16_t>& s) {
    std::vector<int64_t> frames;
    // The bound i * 2 + 1 < size skips a trailing half frame, so a vector of odd length is never
    // read past its end.
    for (size_t i = 0; i * 2 + 1 < s.size(); ++i)
        if (s[i * 2 + 1] != 0) frames.push_back(int64_t(i));
    return frames;
}

TEST_F(VirtualMix, CuesPlayToTheSample) {
    struct Cue {
        int64_t start, end, expectedEnd;
    };
    const Cue cues[] = {
        {0, 10000, 10000},     // the whole file
        {1234, 5678, 5678},    // a cut
        {3, 4, 4},             // one millisecond
        {9000, 999999, 10000}, // the end never passes the length
        {2500, 2500, 2500},    // nothing to play
    };
    for (const Cue& c : cues) {
        SCOPED_TRACE(testing::Message() << c.start << "..." << c.end);
        Player& p = player(1);
        ASSERT_TRUE(p.setFileName(ramp_));
        EXPECT_EQ(p.endPos(), kRampSeconds * 1000);
        p.setStartPos(c.start);
        p.setEndPos(c.end);
        EXPECT_EQ(p.endPos(), c.expectedEnd);
        const bool playable = c.start < c.expectedEnd;
        EXPECT_EQ(mix_.enable(1), playable);
        EXPECT_EQ(mix_.isPlaying(1), playable);
        EXPECT_EQ(p.position(), c.start);
        // Renders half a second past the file's length, so every cue, the clamped one included,
        // reaches its end within this call.
        const std::vector<int16_t> out = renderMs(kRampSeconds * 1000 + 500);
        const std::vector<int64_t> audible = audibleFrames(out);
        // For the cut 1234..5678, count is msToFrames(5678) - msToFrames(1234); audible frames are
        // numbered from the start of this render, not of the file.
        const int64_t first = msToFrames(c.start), count = msToFrames(c.expectedEnd) - first;
        ASSERT_EQ(int64_t(audible.size()), playable ? count : 0);
        if (playable) {
            EXPECT_EQ(audible.front(), 0);        // starts at once
            EXPECT_EQ(audible.back(), count - 1); // no gap anywhere
            // The left channel carries the ramp's value, so the first and last rendered frames
            // must be exactly the ramp at the start cue and at the frame before the end cue.
            EXPECT_EQ(out[0], rampValue(first));  // the start cue's own sample
            EXPECT_EQ(out[size_t(count - 1) * 2], rampValue(first + count - 1));
            EXPECT_EQ(p.position(), c.expectedEnd);
        }
        // Reaching the end cue both stops the input and closes its port, whether or not anything
        // was played.
        EXPECT_FALSE(mix_.isPlaying(1));
        EXPECT_FALSE(mix_.isPortOpen(1));
    }
}

TEST_F(VirtualMix, FadeOutLengthAndEnd) {
    struct Fade {
        const char* name;
        int64_t end, playedMs, fadeMs, expectedFadeFrames;
    };
    // In the last case only 500 ms remain before the end cue at 3000, so the fade is cut to
    // msToFrames(3000) - msToFrames(2500) frames instead of 2000 ms.
    const Fade fades[] = {
        {"full fade", 10000, 1000, 2000, msToFrames(2000)},
        {"short fade", 10000, 500, 50, msToFrames(50)},
        {"bounded by what is left", 3000, 2500, 2000, msToFrames(3000) - msToFrames(2500)},
    };
    for (const Fade& f : fades) {
        SCOPED_TRACE(f.name);
        Player& p = player(2);
        ASSERT_TRUE(p.setFileName(ramp_));
        p.setEndPos(f.end);
        ASSERT_TRUE(mix_.enable(2));
        const std::vector<int16_t> before = renderMs(f.playedMs);
        EXPECT_EQ(int64_t(audibleFrames(before).size()), msToFrames(f.playedMs));
        EXPECT_EQ(p.position(), f.playedMs);
        p.fadeOut(f.fadeMs);
        // A fade leaves the player playing until the fade has run its length.
        EXPECT_TRUE(p.isPlaying());
        const std::vector<int16_t> after = renderMs(4000);
        const std::vector<int64_t> audible = audibleFrames(after);
        const int64_t n = f.expectedFadeFrames;
        // Full level at the start, half way at the middle, silence from the end on; the last few frames
        // are below the 16-bit step.
        EXPECT_NEAR(after[1], 8192, 2);
        EXPECT_NEAR(after[size_t(n / 2) * 2 + 1], 4096, 2);
        ASSERT_FALSE(audible.empty());
        EXPECT_LE(audible.back(), n - 1);
        // Frames where the faded marker of 8192 rounds to zero are silent, about the last n /
        // 16384 frames of a linear fade; for a 2000 ms fade of 88 200 frames, the last audible
        // frame may come up to six frames early.
        EXPECT_GE(audible.back(), n - 1 - n / 16384 - 1);
        // Frame by frame on the right channel, the level must never rise during the fade.
        for (size_t i = 1; i < size_t(n); ++i)
            ASSERT_LE(after[i * 2 + 1], after[(i - 1) * 2 + 1]) << i;
        EXPECT_FALSE(p.isPlaying());
    }
}

TEST_F(VirtualMix, FadeWhenNotPlayingDoesNothing) {
    Player& p = player(1);
    ASSERT_TRUE(p.setFileName(ramp_));
    // A fadeOut before the input is enabled has no effect: the cut still plays its whole 2000 ms
    // and is at full level at 1500 ms.
    p.fadeOut(1000);
    p.setEndPos(2000);
    ASSERT_TRUE(mix_.enable(1));
    const std::vector<int16_t> out = renderMs(3000);
    EXPECT_EQ(int64_t(audibleFrames(out).size()), msToFrames(2000));
    EXPECT_EQ(out[size_t(msToFrames(1500)) * 2 + 1], 8192);
}

TEST_F(VirtualMix, VolumeCloseStopPositionAndUnload) {
    Player& p = player(3);
    ASSERT_TRUE(p.setFileName(ramp_));
    p.setVolume(kNeutralVolume / 2);
    p.setStartPos(1000);
    ASSERT_TRUE(mix_.enable(3));
    EXPECT_TRUE(mix_.isPortOpen(3));
    std::vector<int16_t> out = renderMs(1000);
    EXPECT_EQ(out.back(), 4096); // half volume (after the first block's ramp from the old volume)
    // Starting at 1000 ms and rendering 1000 ms leaves the position at 2000.
    EXPECT_EQ(p.position(), 2000);
    mix_.close(3); // stops at once
    EXPECT_FALSE(mix_.isPlaying(3));
    EXPECT_FALSE(mix_.isPortOpen(3));
    out = renderMs(500);
    EXPECT_TRUE(audibleFrames(out).empty());
    EXPECT_EQ(p.position(), 2000); // the position stays
    p.unload();
    // Unloading clears the length and the end cue, so the input can no longer be enabled.
    EXPECT_EQ(p.lengthMs(), 0);
    EXPECT_EQ(p.endPos(), 0);
    EXPECT_FALSE(mix_.enable(3));
}

TEST_F(VirtualMix, UnusableFilesNeverPlay) {
    Player& p = player(1);
    EXPECT_FALSE(p.setFileName(dir_.filePath("missing.mp3").toStdString()));
    // A file that cannot be opened leaves no playable length, and enabling its input fails.
    EXPECT_LT(p.endPos(), 1);
    EXPECT_FALSE(mix_.enable(1));
    EXPECT_FALSE(mix_.isPortOpen(1));
    EXPECT_TRUE(audibleFrames(renderMs(200)).empty());
}

TEST_F(VirtualMix, InputsAreSummed) {
    const std::string a = dir_.filePath("a.wav").toStdString(), b = dir_.filePath("b.wav").toStdString();
    ASSERT_TRUE(writeWav16(a, 44100, 2, 44100 * 2, sine(440, 44100, 0.25)));
    ASSERT_TRUE(writeWav16(b, 44100, 2, 44100 * 2, sine(1000, 44100, 0.25)));
    ASSERT_TRUE(player(1).setFileName(a));
    ASSERT_TRUE(player(3).setFileName(b));
    ASSERT_TRUE(mix_.enable(1));
    ASSERT_TRUE(mix_.enable(3));
    const std::vector<int16_t> out = renderMs(1000);
    // The inputs are summed: each tone must come out at the 0.25 it was written with, whatever the
    // other input plays.
    EXPECT_NEAR(tonePower(out, 0, 44100, 440, 44100), 0.25, 0.01);
    EXPECT_NEAR(tonePower(out, 0, 44100, 1000, 44100), 0.25, 0.01);
}

TEST_F(VirtualMix, OtherRatesAreResampled) {
    const std::string path = dir_.filePath("mono48k.wav").toStdString();
    ASSERT_TRUE(writeWav16(path, 48000, 1, 48000 * 3, sine(1000, 48000)));
    ASSERT_TRUE(player(2).setFileName(path));
    // The three-second 48 kHz mono file still reports its length in milliseconds, 3000.
    EXPECT_EQ(player(2).endPos(), 3000);
    ASSERT_TRUE(mix_.enable(2));
    const std::vector<int16_t> out = renderMs(4000);
    // The window starts at frame 4410, 100 ms in, and checks each channel; after conversion to
    // 44.1 kHz the tone must stay within 0.5 Hz of 1000 Hz.
    EXPECT_NEAR(zeroCrossingHz(out, 4410, 120000, 44100, 0), 1000.0, 0.5);
    EXPECT_NEAR(zeroCrossingHz(out, 4410, 120000, 44100, 1), 1000.0, 0.5); // mono on both channels
    // The expected level is the RMS of a sine at half of full scale, 0.5 / √2 ≈ 0.354; the next
    // check allows ten frames past 3000 ms before silence.
    EXPECT_NEAR(rms(out, 4410, 120000), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_LT(rms(out, msToFrames(3000) + 10, msToFrames(4000)), 1e-4);
    EXPECT_FALSE(mix_.isPlaying(2));

    // The same player then takes a 44.1 kHz file as it is, to the sample.
    ASSERT_TRUE(player(2).setFileName(ramp_));
    player(2).setStartPos(100);
    ASSERT_TRUE(mix_.enable(2));
    const std::vector<int16_t> next = renderMs(100);
    // Exact equality over 100 ms, 4410 frames, shows that a 44.1 kHz file passes through unchanged
    // even after this player has resampled another file.
    for (int64_t i = 0; i < 4410; ++i)
        ASSERT_EQ(next[size_t(i) * 2], rampValue(msToFrames(100) + i)) << i;
}

TEST_F(VirtualMix, PitchShiftsInputFourByTenthsOfASemitone) {
    const std::string path = dir_.filePath("tone.wav").toStdString();
    ASSERT_TRUE(writeWav16(path, 44100, 2, 44100 * 3, sine(1000, 44100)));
    for (int position : {0, 50, -50, 12, 200}) {
        SCOPED_TRACE(position);
        // The pitch setting belongs to the mix and persists across passes; each pass reloads
        // player 4 so that it starts from the beginning of the tone.
        mix_.pitch().setPosition(position);
        ASSERT_TRUE(player(4).setFileName(path));
        ASSERT_TRUE(mix_.enable(4));
        const std::vector<int16_t> out = renderMs(3500);
        // Positions are tenths of a semitone, 120 to the octave, clamped to ±50: 50 gives 1000 ·
        // 2^(50/120) ≈ 1335 Hz, and 200 gives the same.
        const double expected = 1000.0 * std::pow(2.0, std::clamp(position, -50, 50) / 120.0);
        EXPECT_NEAR(zeroCrossingHz(out, 22050, 110250, 44100), expected, expected * 0.003);
        EXPECT_NEAR(double(audibleFrames(out).size()), 44100 * 3, 44100 * 0.1); // tempo unchanged
    }
    // The clamp also applies to the stored value: after 200 is set, the position reads back as 50.
    EXPECT_EQ(mix_.pitch().position(), 50);
}

TEST_F(VirtualMix, RenderingIsReproducibleAndTheWavFileMatches) {
    const std::string mp3 = dir_.filePath("tone.mp3").toStdString();
    ASSERT_TRUE(writeMp3(mp3, 48000, 2, 48000 * 4, sine(500, 48000)));
    std::vector<int16_t> runs[2];
    for (int run = 0; run < 2; ++run) {
        const std::string wav = dir_.filePath(QString("run%1.wav").arg(run)).toStdString();
        // Each run captures its output to its own WAV file, so the file can be compared with the
        // samples returned.
        ASSERT_TRUE(device_->setWavFile(wav));
        ASSERT_TRUE(player(1).setFileName(mp3));
        ASSERT_TRUE(player(2).setFileName(ramp_));
        player(1).setStartPos(700);
        mix_.pitch().setPosition(run == 0 ? 0 : 0);
        ASSERT_TRUE(mix_.enable(1));
        runs[run] = renderMs(1500);
        // Player 2 joins after 1500 ms while player 1 fades over a second, so the capture covers
        // summing and fading together.
        ASSERT_TRUE(mix_.enable(2));
        player(1).fadeOut(1000);
        const std::vector<int16_t> rest = renderMs(3000);
        runs[run].insert(runs[run].end(), rest.begin(), rest.end());
        ASSERT_TRUE(device_->setWavFile({}));
        EXPECT_EQ(readWav(wav), runs[run]);
        // Closing input 2 leaves both players stopped, so the second run starts from the same
        // state as the first.
        mix_.close(2);
    }
    // Two runs of the same steps must give the same samples, bit for bit.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(VirtualMix, ByteCountAndStates) {
    EXPECT_EQ(output_->state(), OutputState::Playing);
    renderMs(1000);
    // One second of rendering counts exactly kBytesPerSecond.
    EXPECT_EQ(output_->bytesPlayed(), kBytesPerSecond);
    EXPECT_EQ(output_->timeMs(), 1000);
    output_->pause();
    EXPECT_EQ(output_->state(), OutputState::Paused);
    // A paused output renders no frames.
    EXPECT_EQ(device_->render(100), 0);
    EXPECT_TRUE(output_->resume());
    output_->close();
    EXPECT_EQ(output_->state(), OutputState::Closed);
    // An output can be started again after it has been closed.
    EXPECT_TRUE(output_->start());
    EXPECT_EQ(output_->bytesPlayed(), 0); // counts from the last start
}

} // namespace

namespace {

// The null device consumes the mix on its own thread, paced by the clock, and stops when closed.
TEST(NullDevice, PlaysTheMixAndStopsWhenClosed) {
    QTemporaryDir dir;
    const std::string tone = dir.filePath("tone.wav").toStdString();
    ASSERT_TRUE(writeWav16(tone, 44100, 2, 44100 / 2, sine(1000, 44100)));
    Player player;
    Mix mix;
    mix.setInput(1, &player);
    WaveOutput output(makeNullBackend());
    output.setBufferSize(4096);
    output.setSource(&mix);
    ASSERT_TRUE(player.setFileName(tone));
    ASSERT_TRUE(mix.enable(1));
    ASSERT_TRUE(output.start());
    // Polls for up to four seconds while the null device plays the half-second tone on its own
    // thread.
    for (int i = 0; i < 400 && mix.isPlaying(1); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(mix.isPlaying(1)); // played to its end
    EXPECT_GE(output.bytesPlayed(), kBytesPerSecond / 2);
    output.close();
    const int64_t bytes = output.bytesPlayed();
    QThread::msleep(100);
    // After close, no more bytes are counted, even as time passes.
    EXPECT_EQ(output.bytesPlayed(), bytes);
    EXPECT_EQ(output.state(), OutputState::Closed);
}

} // namespace
