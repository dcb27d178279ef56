/*
 * Routes up to four players into one stereo sum. Inputs 1...4 map to slots k-1; the control-thread
 * methods set the player pointers and the open flags, and render clears the buffer and lets each
 * attached player add its audio into it.
 */
#include "audio/mixer.h"

#include "audio/player.h"

#include <cstring>

namespace veltra::audio {

Mix::Mix() = default;

void Mix::setInput(int k, Player* player) {
    if (!valid(k)) return;
    m_players[size_t(k - 1)] = player;
    if (player && k == 4) player->setPitch(&m_pitch);
}

Player* Mix::input(int k) const {
    return valid(k) ? m_players[size_t(k - 1)] : nullptr;
}

bool Mix::isPlaying(int k) const {
    const Player* p = input(k);
    return p && p->isPlaying();
}

bool Mix::isPortOpen(int k) const {
    // The flag alone stays true after the player ends by itself, so the player must also still be
    // playing.
    return valid(k) && m_open[size_t(k - 1)] && isPlaying(k);
}

void Mix::close(int k) {
    if (!valid(k)) return;
    m_open[size_t(k - 1)] = false;
    if (Player* p = input(k)) p->stop();
}

bool Mix::enable(int k) {
    Player* p = input(k);
    if (!p) return false;
    // An invalid k gives a null input, so the index here is never out of range.
    m_open[size_t(k - 1)] = p->play();
    return m_open[size_t(k - 1)];
}

void Mix::render(float* out, int frames) noexcept {
    std::memset(out, 0, sizeof(float) * size_t(frames) * 2);
    for (Player* p : m_players)
        if (p) p->mix(out, frames);
}

void Mix::skip(int frames) noexcept {
    for (Player* p : m_players)
        if (p) p->skip(frames);
}

void Mix::setDry(bool dry) {
    for (Player* p : m_players)
        if (p) p->setDry(dry);
}

void Mix::prepare(int frames) {
    for (Player* p : m_players)
        if (p) p->prepare(frames);
}

} // namespace veltra::audio
