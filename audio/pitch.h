// The pitch shifter `pitch` between the jingle player and mixer input 4 (SoundTouch, tempo unchanged).
// Position -50...50; 0 leaves the sound untouched (bypassed, sample-exact). One step is a tenth of a
// semitone: the frequency ratio is 2^(position / 120), so +50 raises by 5 semitones (x1.335) and -50 lowers
// by 5 semitones (x0.749).
// Thread: setPosition()/position() on any thread (atomic); the shifting itself runs on the loader thread of
// the player it is attached to, so a change is heard after the few hundred ms that player decodes ahead.
#pragma once

#include <atomic>

namespace veltra::audio {

class Pitch {
  public:
    static constexpr int kMin = -50;
    static constexpr int kMax = 50;

    void setPosition(int position);
    int position() const { return m_position.load(std::memory_order_relaxed); }
    // Frequency ratio of a position.
    static double ratio(int position);

  private:
    std::atomic<int> m_position{0}; // relaxed: a lone value, no other data hangs on it
};

} // namespace veltra::audio
