// Commercials playout: the commercials step, the start of a commercial, the break load, the switch.
#include "common/daycount.h"
#include "common/text.h"
#include "playout/engine/engine.h"

namespace veltra::engine {

void Engine::SPOTroot() {
    if (settings.soff || !m_spots.loaded() || m_mix.isPlaying(3)) return;
    // The break waits for the song's mix point, and at the latest for the song's end.
    if (m_spots.waitForSong && !m_mix.isPlaying(1) && !m_mix.isPlaying(2)) m_spots.waitForSong = false;
    // Unless MUstop is set, automatic play holds a break that still waits for the song. In manual
    // play this wait is skipped, and the next line lets the break run only once manualStart is
    // set.
    if (!settings.MUstop && m_spots.waitForSong && !settings.MANUALplay) return;
    if (!m_spots.manualStart && settings.MANUALplay) return;
    if (m_spots.index == 0 && settings.Moff && !settings.MANUALplay) fadeo();
    FADEbyNEED(true);
    SpotPlayer();
}

void Engine::SpotPlayer() {
    int& i = m_spots.index;
    // An index outside the array or an empty slot ends the break: the spot data is reset and
    // scheduleReset() is called.
    if (i < 0 || i >= kSpotSlots || m_spots.slot[std::size_t(i)].file.isEmpty()) { // the break is over
        m_spots.ResetSDATA();
        scheduleReset();
        return;
    }
    const SpotSlot& s = m_spots.slot[std::size_t(i)];
    // A missing or refused file is skipped by moving the index on; the next slot is tried at the
    // next call, not in this one.
    if (!fileExists(s.file) || m_refused.refused(s.file, clockMs())) {
        ++i;
        return;
    }
    m_SBselected = i;
    m_mix.close(3);
    m_player->setFileName(s.file.toStdString());
    if (m_player->endPos() < 1) refuseFile(s.file, *m_player);
    // endPos is checked again after refuseFile, so an unusable file is not played, yet the index
    // below still advances and the break goes on.
    if (m_player->endPos() >= 1) {
        m_player->setStartPos(s.start);
        m_player->setEndPos(s.end);
        setItemGain(*m_player, s.key, kCommercial, s.file);
        if (m_mix.enable(3)) {
            log(s.key, kCommercial, m_spots.SB.value(i).left(28).trimmed(),
                m_spots.SB.value(i).mid(28, 18).trimmed());
            playDELAY();
            COLORcontrol(kMarkSB);
        }
    }
    ++i;
    // When the next slot lies past the array or has key 0, the item just started is the break's
    // last.
    if (i >= kSpotSlots || m_spots.slot[std::size_t(i)].key == 0) m_spots.banner = Banner::LastCommercial;
}

void Engine::SPOTload() {
    // The break loaded is the one due prin minutes ahead, wrapped past midnight: at 23:58 with
    // prin 5 the target is 00:03.
    const qint64 target = (m_clock.now().msOfDay + qint64(settings.prin) * 60000) % kMsPerDay;
    if (m_spots.SPOTload(*m_spotDay, clockText(false, target), settings.MANUALplay, settings.MUstop,
                         m_player1->isPlaying() || m_player2->isPlaying()))
        m_spotWindowDate = m_clock.now().date;
}

void Engine::sonClick() {
    // Only the switch to off fades the commercial player, over GDel seconds, and only while a
    // break is loaded and its input is open.
    if (!settings.soff && m_spots.loaded() && m_mix.isPortOpen(3))
        m_player->fadeOut(qint64(settings.GDelSeconds()) * 1000);
    settings.soff = !settings.soff;
}

} // namespace veltra::engine
