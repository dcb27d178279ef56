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

qint64 Engine::drainMs() const {
    // What the output holds (its buffers as opened), at the rate it played during the last second.
    if (m_bytesPerSecond <= 0) return 0;
    return qint64(m_gen->bufferSize()) * m_gen->numBuffers() * 1000 / m_bytesPerSecond;
}

bool Engine::anyInputPlaying() {
    return m_mix.isPlaying(1) || m_mix.isPlaying(2) || m_mix.isPlaying(3) || m_mix.isPlaying(4);
}

void Engine::closeAndUnload() {
    m_gen->close();
    for (audio::Player* p : {m_playerj.get(), m_player.get(), m_player1.get(), m_player2.get()})
        p->unload();
}

void Engine::resetMIX() {
    if (m_gen->state() == audio::OutputState::Closed) return;
    m_resetDue.reset();
    m_host.busy(true);
    m_yled = true;
    if (m_bytesPerSecond != 0) { // no rate: the drain time is unknown and the reset is abandoned
        if (m_bytesPerSecond > 0) m_host.wait(drainMs());
        closeAndUnload();
    }
    m_yled = false;
    m_host.busy(false);
}

void Engine::scheduleReset() {
    if (m_gen->state() == audio::OutputState::Closed || m_resetDue) return;
    if (m_bytesPerSecond == 0) return; // no rate: the drain time is unknown and the reset is abandoned
    m_yled = true;
    m_resetDue = clockMs() + drainMs();
}

void Engine::runDueReset() {
    if (!m_resetDue) return;
    const qint64 now = clockMs();
    const bool due = now >= *m_resetDue || *m_resetDue - now > drainMs() + 1000; // or the clock went back
    if (anyInputPlaying()) {
        m_resetDue.reset(); // a track started: the output is in use again
    } else if (due) {
        m_resetDue.reset();
        closeAndUnload();
    } else {
        return;
    }
    m_yled = false;
}

} // namespace veltra::engine
