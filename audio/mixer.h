// The four-input software mixer `Mix`: input 1 and 2 the music players, 3 the commercials player, 4 the
// jingle player through the pitch shifter. Sums its inputs at 44.1 kHz stereo, no looping on any input.
// Inputs are numbered 1...4.
//
// An input's port opens when it is enabled and closes when it is closed or when its player reaches its end
// (or the end of a fade): so "port open" and "playing" agree except between an enable and the first audio.
//
// Threads: setInput/close/enable/isPlaying/isPortOpen on the control thread; render()/prepare() on the
// output's audio thread (render() wait-free).
#pragma once

#include "audio/pitch.h"
#include "audio/rendersource.h"

#include <array>
#include <atomic>

namespace veltra::audio {

class Player;

class Mix : public RenderSource {
  public:
    static constexpr int kInputs = 4;

    Mix();
    // Attaches a player to input k (1...4); input 4's player is routed through pitch(). Before any audio
    // runs.
    void setInput(int k, Player* player);
    Player* input(int k) const;

    // The pitch shifter `pitch` of input 4.
    Pitch& pitch() { return m_pitch; }

    bool isPlaying(int k) const;  // the player feeding input k is playing
    bool isPortOpen(int k) const; // enabled, not closed, its player not yet finished
    void close(int k);            // stops the input at once
    bool enable(int k);           // plays its player from its start to its end position; false if unusable

    void render(float* out, int frames) noexcept override;
    void prepare(int frames) override;
    void skip(int frames) noexcept override;
    // Makes every input's player dry (see Player::setDry); while stopped.
    void setDry(bool dry);

  private:
    static bool valid(int k) { return k >= 1 && k <= kInputs; }
    std::array<Player*, kInputs> m_players{};
    // Port state, written by the control thread; the audio thread never touches it.
    std::array<bool, kInputs> m_open{};
    Pitch m_pitch;
};

} // namespace veltra::audio
