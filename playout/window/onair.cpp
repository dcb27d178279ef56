/*
 * Supplies the engine's host and live-volume services on the GUI thread. GuiHost waits by running
 * a local event loop until a precise timer quits it, and nests wait cursors with a counter.
 * ServerLiveInput forwards volumes to a sound-card mixer and remembers which connection it relays.
 * MemoryLiveInput keeps sixteen volumes and the relay state in plain fields.
 */
#include "playout/window/onair.h"

#include "audio/livemixer.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QTimer>

namespace veltra::playout {

void GuiHost::wait(qint64 ms) {
    // A zero or negative wait still handles pending events once, then returns at once.
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void GuiHost::busy(bool on) {
    // Without a QApplication there is no cursor to set, so nothing is counted either.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (on) {
        ++m_busy;
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else if (m_busy > 0) {
        --m_busy;
        QApplication::restoreOverrideCursor();
    }
}

ServerLiveInput::ServerLiveInput() : m_mixer(std::make_unique<audio::SoundCardMixer>()) {}

ServerLiveInput::~ServerLiveInput() = default;

bool ServerLiveInput::waitConnected(int timeoutMs) {
    return m_mixer->waitConnected(timeoutMs);
}

int ServerLiveInput::volume(int connection) {
    return m_mixer->volume(connection);
}

void ServerLiveInput::setVolume(int connection, int value) {
    m_mixer->setVolume(connection, value);
}

void ServerLiveInput::applyRelay(bool mute, int connection) {
    // Mute or a negative connection both mean no relay, and m_relayed goes back to -1.
    if (mute || connection < 0) {
        if (m_mixer->isRelaying()) m_mixer->stopRelay();
        m_relayed = -1;
        return;
    }
    // The connection already relayed keeps running rather than being restarted.
    if (m_mixer->isRelaying() && m_relayed == connection) return;
    if (m_mixer->isRelaying()) m_mixer->stopRelay();
    // A failed start leaves m_relayed at -1, so relaySource() gives an empty name.
    m_relayed = m_mixer->startRelay(connection) ? connection : -1;
}

QString ServerLiveInput::relaySource() const {
    return m_relayed >= 0 && m_mixer->isRelaying() ? m_mixer->connectionName(m_relayed) : QString();
}

QString ServerLiveInput::problem() const {
    return m_mixer->isConnected() ? QString() : QStringLiteral("The sound card's mixer cannot be reached");
}

int MemoryLiveInput::volume(int connection) {
    // Connections outside 0–15 read as 0; setVolume ignores them and clamps values into 0–65535.
    return connection >= 0 && connection < 16 ? volumes[std::size_t(connection)] : 0;
}

void MemoryLiveInput::setVolume(int connection, int value) {
    if (connection >= 0 && connection < 16) volumes[std::size_t(connection)] = std::clamp(value, 0, 65535);
}

void MemoryLiveInput::applyRelay(bool mute, int connection) {
    relayOn = !mute;
    relayConnection = mute ? -1 : connection;
}

} // namespace veltra::playout
