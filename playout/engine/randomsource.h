// The engine's only source of chance: the random choice of the next song draws from it.
//
// Each choice seeds the generator from the clock, then draws. Seeding from the clock alone would make
// every draw within one clock millisecond (and every draw on a virtual clock, which stands still during
// a tick) the same number, so a choice that must avoid an artist could draw the same song a thousand
// times. The seed therefore mixes the clock reading with the generator's running state: the sequence
// stays a function of the clock readings (reproducible on a virtual clock) and draws still differ.
//
// Thread: the engine's thread.
#pragma once

#include <QtGlobal>

namespace veltra::engine {

class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual void seed(qint64 clockMs) = 0;
    // A number from 0 to n - 1 (n >= 1).
    virtual int below(int n) = 0;
};

// A 64-bit linear congruential generator with an output mix (deterministic across platforms).
class ClockSeededRandom final : public RandomSource {
  public:
    void seed(qint64 clockMs) override;
    int below(int n) override;

  private:
    quint64 m_state = 0x853c49e6748fea9bULL;
};

} // namespace veltra::engine
