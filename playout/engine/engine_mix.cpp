// Mixing: the live input's volume and fades, the music fade, the output start and the engine reset.
#include "playout/engine/engine.h"

namespace veltra::engine {

int Engine::mixVolume(int v) {
    if (v == -1) return m_live.volume(settings.mixtype);
    m_live.setVolume(settings.mixtype, v);
    return 0;
}

void Engine::fadeo() {
    if (settings.mute) return;
    if (mixVolume(-1) < 32768) return;
    m_host.busy(true);
    const qint64 step = qint64(settings.GDelSeconds()) * 1000 / 128;
    for (int k = 128; k >= 0; --k) {
        mixVolume(k * 512);
        if (step > 0) m_host.wait(step);
    }
    m_host.busy(false);
}

void Engine::fadei() {
    if (settings.mute) return;
    if (mixVolume(-1) > 32767) return;
    m_host.busy(true);
    const qint64 step = qint64(settings.FDelSeconds()) * 1000 / 128;
    for (int k = 0; k <= 128; ++k) {
        mixVolume(k * 512);
        if (step > 0) m_host.wait(step);
    }
    m_host.busy(false);
}

void Engine::FADEbyNEED(bool spotFade) {
    const qint64 length = qint16((spotFade ? settings.GDelSeconds() : settings.FDelSeconds()) * 1000);
    if (m_mix.isPlaying(1)) m_player1->fadeOut(length);
    if (m_mix.isPlaying(2)) m_player2->fadeOut(length);
}

void Engine::playDELAY() {
    if (m_gen->state() == audio::OutputState::Closed) m_gen->start();
}

void Engine::resetMIX() {
    if (m_gen->state() == audio::OutputState::Closed) return;
    m_host.busy(true);
    m_yled = true;
    if (m_bytesPerSecond != 0) { // no rate: the drain time is unknown and the reset is abandoned
        if (m_bytesPerSecond > 0)
            m_host.wait(qint64(settings.BUFsize) * settings.BUFnum * 1000 / m_bytesPerSecond);
        m_gen->close();
        for (audio::Player* p : {m_playerj.get(), m_player.get(), m_player1.get(), m_player2.get()})
            p->unload();
    }
    m_yled = false;
    m_host.busy(false);
}

} // namespace veltra::engine
