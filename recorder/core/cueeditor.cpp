/*
 * Keeps the working cues of one track and drives the preview transport around them. press handles
 * the cue buttons; play, stop and clickBar start or stop the preview; and tick, called by the 50
 * ms timer, stops it at End. The m_runPastEnd flag, set by the End buttons and cleared by the
 * Start buttons, Play and bar clicks, decides whether tick lets playback pass End. Every tag press
 * handles, the step buttons included, hands both cues to the store callback.
 */
#include "recorder/core/cueeditor.h"

#include "recorder/core/recordpanel.h"

#include <QString>
#include <algorithm>

namespace veltra::rec {

CueEditor::CueEditor(PreviewTransport& player, Store store) : m_player(player), m_store(std::move(store)) {}

void CueEditor::load(qint32 start, qint32 end, qint64 lengthMs) {
    m_start = start;
    m_end = end;
    m_length = lengthMs;
    // A newly loaded track plays past End until a Start button, Play or a bar click clears the
    // flag.
    m_runPastEnd = true;
}

void CueEditor::hold() {
    // Within the file (when its length is known) and End never before Start.
    if (m_length > 0) m_start = qint32(std::min<qint64>(m_start, m_length));
    m_start = std::max<qint32>(m_start, 0);
    if (m_length > 0) m_end = qint32(std::min<qint64>(m_end, m_length));
    m_end = std::max(m_end, m_start);
}

void CueEditor::storeCues() {
    if (m_store) m_store(m_start, m_end);
}

bool CueEditor::playFrom(qint64 ms) {
    m_player.setPositionMs(ms);
    return m_player.play();
}

bool CueEditor::press(int tag) {
    // Tags 0 to 3 choose a step of 10, 50, 100 or 200 ms.
    static const int kSteps[] = {10, 50, 100, 200};
    bool ok = true;
    // The four moving buttons stop the preview first, then restart it from the moved cue.
    if (tag >= 4 && tag <= 7) m_player.stop();
    switch (tag) {
    case 0:
    case 1:
    case 2:
    case 3:
        m_step = kSteps[tag];
        break;
    case 4:
        if (m_start > 0) {
            m_start -= m_step;
            hold();
            // Playing from the new Start now stops at End.
            m_runPastEnd = false;
            ok = playFrom(m_start);
        }
        break;
    case 5:
        if (m_start < m_length && m_start < m_end) {
            m_start = std::min(m_start + m_step, m_end);
            hold();
            m_runPastEnd = false;
            ok = playFrom(m_start);
        }
        break;
    case 6:
        if (m_start < m_end) {
            m_end -= m_step;
            hold();
            // After an End move the preview starts at End and runs past it, so what follows the
            // cue is heard.
            m_runPastEnd = true;
            ok = playFrom(m_end);
        }
        break;
    case 7:
        if (m_end < m_length && m_start < m_end) {
            m_end += m_step;
            hold();
            m_runPastEnd = true;
            ok = playFrom(m_end);
        }
        break;
    case 8:
        m_start = 0;
        break;
    case 9:
        m_end = qint32(m_length);
        break;
    case 10:
        // The cue is set 200 ms before the play position, e.g. a position of 61200 gives 61000;
        // hold lifts a negative result to 0.
        m_start = qint32(m_player.positionMs() - 200);
        m_start = std::min(m_start, m_end); // a start after End would cross it
        hold();
        m_runPastEnd = false;
        break;
    case 11:
        // hold then keeps End from coming before Start.
        m_end = qint32(m_player.positionMs() - 200);
        hold();
        m_runPastEnd = true;
        break;
    default:
        return true;
    }
    storeCues(); // both cues, whatever the tag
    return ok;
}

bool CueEditor::play() {
    m_player.stop();
    m_runPastEnd = false;
    return playFrom(m_start);
}

void CueEditor::stop() {
    m_player.stop();
}

bool CueEditor::clickBar(int x) {
    m_player.stop();
    // x is scaled over the 212-pixel click width: x = 106 on a 200000 ms file gives 100000 ms. The
    // result is then moved into Start...End, so a click plays only within the cues.
    qint64 at = m_length > 0 ? qint64(x) * m_length / kBarClickWidth : 0;
    if (at < m_start) at = m_start;
    if (at > m_end) at = m_end;
    m_runPastEnd = false;
    return playFrom(at);
}

bool CueEditor::tick() {
    if (!m_player.isPlaying()) return false;
    // Only a preview not allowed past End is stopped there; true tells the caller that tick
    // stopped it.
    if (m_player.positionMs() >= m_end && !m_runPastEnd) {
        m_player.stop();
        return true;
    }
    return false;
}

int CueEditor::startMarker() const {
    return markerPixel(m_start, m_length);
}

int CueEditor::endMarker() const {
    return markerPixel(m_end, m_length);
}

int CueEditor::progressWidth() const {
    if (!m_player.isPlaying()) return 0;
    // 0 when the position is before the start marker.
    return std::max(0, markerPixel(m_player.positionMs(), m_length) - startMarker());
}

QString counterText(qint64 ms) {
    if (ms < 0) ms = 0;
    // Hours are dropped: 3723456 ms gives 62 % 60 = 2 minutes, 3 seconds and 4 tenths, shown as
    // 02:03.4.
    const qint64 minutes = (ms / 60000) % 60, seconds = (ms / 1000) % 60, tenths = (ms % 1000) / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(tenths);
}

} // namespace veltra::rec
