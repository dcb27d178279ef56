// Jingles: the jingle player with the music ducked under it, the automatic jingles, the pitch and the
// slot range.
#include "audio/audioformat.h"
#include "common/text.h"
#include "playout/engine/engine.h"

namespace veltra::engine {

// Every new list clears the red title and brings the music back to neutral volume, so no jingle of
// the old list stays marked.
void Engine::setJingleList(const JingleList& list) {
    m_jingles = list;
    COLORESETbut();
}

void Engine::jingleplay(int slot) {
    if (slot < 0 || slot > 9) return;
    // While a loaded commercial break plays on input 3, the key is ignored.
    if (m_mix.isPlaying(3) && m_spots.loaded()) return; // no jingle during commercials
    const JingleSlot& j = m_jingles[std::size_t(slot)];
    if (!fileExists(j.filename)) return;
    COLORESETbut();
    m_jingleRed = true;
    // Input 4 is closed before the file is swapped, so the jingle player never plays the old file
    // into the mix.
    m_mix.close(4);
    m_playerj->setFileName(j.filename.toStdString());
    // An end position below 1 means the file gave no length; it is refused and reported once, and
    // nothing is logged.
    if (m_playerj->endPos() < 1) {
        refuseFile(j.filename, *m_playerj);
        return;
    }
    m_playerj->setStartPos(j.start);
    m_playerj->setEndPos(j.end);
    setItemGain(*m_playerj, j.key.value_or(0), kJingle, j.filename);
    if (!m_mix.enable(4)) return;
    log(j.key.value_or(0), kJingle, j.title);
    playDELAY();
    // Music on players 1 and 2 is ducked under the jingle, e.g. CDfade 55 gives (255 - 55) * 64 =
    // 12800; COLORESETbut restores it.
    const int level = (255 - std::clamp(settings.CDfade, 0, 255)) * 64;
    m_player1->setVolume(level);
    m_player2->setVolume(level);
}

void Engine::keypadJingle(int slot) {
    if (slot < 0 || slot > 9) return;
    m_jingleKey = 96 + slot;
    jingleplay(slot);
}

void Engine::CDcontrol() {
    const QString minute = ZEROfill(m_clock.now().minute() + 100);
    for (const AutoJingleTime& a : settings.autoJingle)
        if (a.enabled && a.minute == minute) m_autoPending = true;
}

void Engine::PLAYcd() {
    m_autoPending = false;
    const int from = settings.fromSlot();
    const int to = settings.toSlot();
    int slot;
    if (settings.RAND) {
        m_random.seed(clockMs());
        // The clamp to 1 keeps the draw valid even when the range is empty or reversed.
        slot = from + m_random.below(std::max(1, to - from + 1));
    } else {
        slot = m_cyclic + 1;
        // Cycles through the range and wraps, e.g. from 2, to 4, last 4: next is 5, past 4, so 2.
        if (slot > to) slot = from;
    }
    m_cyclic = slot;
    keypadJingle(slot);
}

void Engine::STOPcdClick() {
    if (!m_playerj->isPlaying()) return;
    m_playerj->unload();
    COLORESETbut();
}

void Engine::COLORESETbut() {
    m_jingleRed = false;
    m_player1->setVolume(audio::kNeutralVolume);
    m_player2->setVolume(audio::kNeutralVolume);
}

void Engine::setPitch(int position) {
    m_mix.pitch().setPosition(std::clamp(position, -50, 50));
}

int Engine::pitch() const {
    // The const_cast is needed only because pitch() is a non-const accessor of the mix.
    return const_cast<audio::Mix&>(m_mix).pitch().position();
}

void Engine::FROMtrChange(int value) {
    int v = value;
    // Wraps like a spinner: below 0 jumps to the top of the range, above it back to 0.
    if (v < 0) v = settings.toSlot();
    if (v > settings.toSlot()) v = 0;
    settings.FROMtr = QString::number(v);
}

void Engine::TOtrChange(int value) {
    int v = value;
    if (v > 9) v = settings.fromSlot();
    if (v < settings.fromSlot()) v = 9;
    settings.TOtr = QString::number(v);
}

QString Engine::jingleLengthMessage(qint32 start, qint32 end) const {
    // Shma is in seconds and the cues in ms; a length equal to the limit is allowed, e.g. Shma 30
    // accepts 30000 but refuses 31000.
    if (qint64(end) - start <= qint64(settings.Shma.toInt()) * 1000) return {};
    return QStringLiteral("Unfortunally is not possible to insert jingle bigger than ") + settings.Shma +
           QStringLiteral("''");
}

} // namespace veltra::engine
