// Music playout: the music step, the start of a song with its crossfade, the zone loads, the operator's
// music commands.
#include "common/text.h"
#include "playout/engine/engine.h"

#include <QFileInfo>
#include <algorithm>

namespace veltra::engine {

namespace {
constexpr qint64 kShortestSongMs = 1000;
}

void Engine::MUSICroot() {
    if (settings.Moff || !m_music.loaded() || m_mix.isPlaying(3)) return;
    if (m_spots.loaded() && !settings.MANUALplay) return; // a break is due: no new song
    const qint64 lead = qint64(settings.mixiSeconds()) * 1000;
    // The mix point of a song: the lead before its end, but never in the first half of a short song (a
    // song shorter than the lead would otherwise be mixed over at the tick after its start).
    const auto mixPoint = [lead](const audio::Player& p) {
        return qint64(p.endPos()) - std::min(lead, qint64(p.endPos() - p.startPos()) / 2);
    };
    if (!m_mix.isPlaying(1) && !m_mix.isPlaying(2)) {
        MusicPlayer(false);
        MusicArrayNo();
    } else if (mixPoint(*m_player1) < m_player1->position() && !m_mix.isPlaying(2)) {
        MusicPlayer(false);
        MusicArrayNo();
    } else if (mixPoint(*m_player2) < m_player2->position() && !m_mix.isPlaying(1)) {
        MusicPlayer(false);
        MusicArrayNo();
    }
}

void Engine::MusicPlayer(bool libraryMode, const LibraryTrack* track) {
    if (libraryMode && !track) return;
    const int i = m_music.index;
    const MusicSlot& entry = m_music.slot[std::size_t(i)];
    const QString file = libraryMode ? track->Filename : entry.file;
    if (!fileExists(file) || m_refused.refused(file, clockMs())) return;
    if (!libraryMode) m_MBselected = i;

    const bool toFirst = m_mix.isPlaying(2);
    const int input = toFirst ? 1 : 2;
    audio::Player& target = toFirst ? *m_player1 : *m_player2;
    audio::Player& old = toFirst ? *m_player2 : *m_player1;

    m_mix.close(input);
    target.setFileName(file.toStdString());
    if (target.endPos() < 1) { // unusable: the input stays closed
        refuseFile(file, target);
        return;
    }
    if (libraryMode) {
        target.setStartPos(track->Start);
        target.setEndPos(track->End);
    } else {
        target.setStartPos(entry.start);
        const qint64 position = target.startPos();
        const qint64 longest = qint64(settings.MAXsong) * 60000;
        target.setEndPos(entry.end - position > longest ? position + longest : entry.end);
    }
    // A play that would end at once (cues crossed or a song of a moment) is no play: it is not started
    // and not logged, so the music step does not start songs at every tick.
    if (qint64(target.endPos() - target.startPos()) < kShortestSongMs) {
        refuseFile(file, target,
                   QStringLiteral("its cues leave %1 ms to play").arg(target.endPos() - target.startPos()));
        target.unload();
        return;
    }
    setItemGain(target, libraryMode ? track->Aa : entry.key, kSong, file);
    if (!m_mix.enable(input)) return;
    // A library play logs the row that plays.
    if (libraryMode)
        log(track->Aa, kSong, QFileInfo(file).completeBaseName());
    else
        log(entry.key, kSong, m_music.MB.value(i).left(28).trimmed(),
            m_music.MB.value(i).mid(28, 18).trimmed());
    playDELAY();
    COLORcontrol(libraryMode ? kMarkLibrary : kMarkMB);
    if (old.isPlaying()) old.fadeOut(qint64(settings.FDelSeconds()) * 1000);
}

void Engine::MusicArrayNo() {
    m_music.MusicArrayNo(m_random, clockMs());
}

void Engine::MUSICload() {
    const QString hhmm = clockText(false, m_clock.now().msOfDay);
    // A window that holds this zone of today already was loaded in this very minute (at start-up, or by a
    // change of the program): loading it again would start the zone over and play its first song twice.
    if (m_music.loaded() && m_music.zone == hhmm && m_musicWindowDate == m_clock.now().date) return;
    if (m_music.MUSICload(*m_musicDay, hhmm, m_random, clockMs())) m_musicWindowDate = m_clock.now().date;
}

void Engine::ANAG() {
    const auto file = readDayFile(m_installation.dayFilePath(m_clock.now().date, DayKind::Music));
    if (!file) return;
    if (m_music.ANAG(file->records, m_clock.now().msOfDay, m_random, clockMs()))
        m_musicWindowDate = m_clock.now().date;
}

void Engine::SpeedButton7Click() {
    if (m_mix.isPlaying(3) || (!m_mix.isPlaying(1) && !m_mix.isPlaying(2))) return;
    if (!m_music.loaded() || settings.Moff) {
        FADEbyNEED(false);
        COLORcontrol(kMarkNone);
        return;
    }
    MusicPlayer(false);
    MusicArrayNo();
}

void Engine::plClick(const LibraryTrack& track) {
    if (track.Filename.isEmpty() || m_mix.isPlaying(3)) return;
    if (m_spots.loaded() && !settings.MANUALplay) return;
    libraryPicked(track); // a row played before its pick was answered: at least the next play of it
    MusicPlayer(true, &track);
}

void Engine::MoffClick() {
    if (m_music.loaded() && !settings.Moff) FADEbyNEED(false);
    COLORcontrol(kMarkNone);
    settings.Moff = !settings.Moff;
    ANAG();
}

} // namespace veltra::engine
