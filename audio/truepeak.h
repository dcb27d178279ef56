// The true peak of a signal (EBU R 128, ITU-R BS.1770): the highest absolute value of the signal
// oversampled four times by a polyphase interpolation filter (a 49-tap windowed sinc, 12 taps for each
// of the three in-between phases; the fourth phase is the samples themselves). The loudness meter uses it
// for the rates below 96 kHz in place of libebur128's own, which costs three times the rest of the
// measuring; in float, with loops the compiler turns into vector instructions.
// Thread: one meter, one thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace veltra::audio {

class TruePeakMeter {
  public:
    static constexpr int kFactor = 4;
    static constexpr int kTaps = 12; // of each in-between phase
    // The rates it oversamples four times (above: libebur128's own, at a factor that suits them).
    static constexpr long kHighestRate = 95999;

    // `channels`: how many channels the frames given to add() carry; `measured`: how many of the first of
    // them count (1 or 2).
    TruePeakMeter(int channels, int measured);

    // Interleaved float frames, in order; any number at a time.
    void add(const float* frames, int64_t count);
    // The true peak so far, the highest of the measured channels, as a linear amplitude (0 for silence).
    double peak() const;

    // The filter has a version for processors with AVX2, chosen at start, and a plain one for the others;
    // true: every meter of the process runs the plain one (tests of it on any processor).
    static void usePlainVersionOnly(bool plain);

  private:
    int m_channels, m_measured;
    // Per measured channel: the last kTaps - 1 samples of the previous call ahead of the new ones.
    std::array<std::vector<float>, 2> m_buffer;
    std::array<float, 2> m_peak{};
};

} // namespace veltra::audio
