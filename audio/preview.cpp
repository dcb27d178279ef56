/*
 * Plays one file through an output of its own. The constructor makes this object the output's
 * render source. play() starts the Player at m_position and then starts the output. A 20 ms timer
 * runs watch(), which notices when the file ends or the output has closed. stop() and watch() save
 * the player's position into m_position before they stop it. render() runs on the audio thread and
 * only raises per-channel peaks in atomics, which peakLeft() and peakRight() read and reset.
 */
#include "audio/preview.h"

#include <algorithm>
#include <cmath>

namespace veltra::audio {

PreviewPlayer::PreviewPlayer(std::unique_ptr<OutputBackend> backend, int buffers, int bufferBytes,
                             QObject* parent)
    : QObject(parent),
      m_output(std::make_unique<WaveOutput>(backend ? std::move(backend) : makePortAudioBackend())) {
    m_output->setNumBuffers(buffers);
    m_output->setBufferSize(bufferBytes);
    m_output->setSource(this);
    m_watch.setInterval(20);
    connect(&m_watch, &QTimer::timeout, this, &PreviewPlayer::watch);
}

PreviewPlayer::~PreviewPlayer() {
    m_output->close();
    m_player.stop();
}

bool PreviewPlayer::open(const QString& path) {
    close();
    m_position = 0;
    return m_player.setFileName(path.toStdString());
}

void PreviewPlayer::close() {
    stop();
    m_output->close();
    m_player.unload();
    m_position = 0;
}

bool PreviewPlayer::play() {
    if (!isOpen()) return false;
    // After the file has played out, watch() leaves m_position at lengthMs, so the next play()
    // starts again from 0.
    if (m_position >= m_player.lengthMs()) m_position = 0;
    m_player.setStartPos(m_position);
    m_player.setEndPos(m_player.lengthMs());
    if (!m_player.play()) return false;
    // If the output cannot start, the player is stopped again, so isPlaying() does not report a
    // play with no output.
    if (!m_output->start()) {
        m_player.stop();
        return false;
    }
    m_playing = true;
    m_watch.start();
    return true;
}

void PreviewPlayer::stop() {
    // Returns early when nothing plays, so stopped() is emitted only for a real stop.
    if (!m_playing && !m_player.isPlaying()) return;
    m_position = m_player.position();
    m_player.stop();
    m_output->close();
    m_playing = false;
    m_watch.stop();
    emit stopped();
}

int64_t PreviewPlayer::positionMs() const {
    return m_player.isPlaying() ? m_player.position() : m_position;
}

void PreviewPlayer::setPositionMs(int64_t ms) {
    // For example, -500 becomes 0, and anything past the end becomes lengthMs().
    m_position = std::clamp<int64_t>(ms, 0, m_player.lengthMs());
    if (m_player.isPlaying()) {
        m_player.setStartPos(m_position);
        m_player.play();
    }
}

void PreviewPlayer::watch() {
    if (!m_playing) return;
    // A closed output while playing counts as the device being gone, even if the player still
    // runs.
    const bool lost = m_output->state() == OutputState::Closed;
    if (m_player.isPlaying() && !lost) return;
    // Only a natural end loops; a lost output always stops. If the restart fails, the code falls
    // through to the stop below.
    if (m_loop && !lost && isOpen()) {
        // Repeat mode: again from the beginning.
        m_position = 0;
        m_player.setStartPos(0);
        if (m_player.play()) return;
    }
    m_position = lost ? m_player.position() : m_player.lengthMs();
    m_player.stop();
    m_output->close();
    m_playing = false;
    m_watch.stop();
    emit stopped();
}

void PreviewPlayer::render(float* out, int frames) noexcept {
    m_player.render(out, frames);
    float peak[2] = {0, 0};
    for (int i = 0; i < frames; ++i) {
        peak[0] = std::max(peak[0], std::fabs(out[i * 2]));
        peak[1] = std::max(peak[1], std::fabs(out[i * 2 + 1]));
    }
    for (int ch = 0; ch < 2; ++ch) {
        // For example, a peak of 0.5 gives lround(127.5) = 128, and peaks above 1.0 are held at
        // 255.
        const int value = std::clamp(int(std::lround(peak[ch] * 255.0f)), 0, 255);
        int seen = m_peak[ch].load(std::memory_order_relaxed);
        // Raises the stored peak only when this one is higher. On failure, compare_exchange_weak
        // reloads seen, and the loop ends once seen >= value.
        while (value > seen && !m_peak[ch].compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
        }
    }
}

} // namespace veltra::audio
