// Dead-air protection: the look-ahead over what is due in the next minutes, and the watch for silence on
// the air with its fallback.
#include "common/daycount.h"
#include "common/library.h"
#include "common/text.h"
#include "playout/engine/engine.h"

#include <QFileInfo>
#include <cmath>

namespace veltra::engine {

namespace {

constexpr qint64 kAheadMs = 15 * 60000;

// A length of time as a colleague says it: "45 s", "5 min", "1 h 5 min".
QString durationText(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    if (s < 3600) return QStringLiteral("%1 min").arg(s / 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}

// The title of a display line (its first 28 characters).
QString titleOf(const QString& line) {
    return line.left(28).trimmed();
}

} // namespace

void Engine::setFallbackTracks(LibraryCursor rows) {
    QList<LibraryTrack> tracks;
    for (; !rows.atEnd(); rows.next())
        if (!rows.row().Filename.isEmpty())
            tracks.append({rows.row().Filename, rows.row().Start, rows.row().End, rows.row().Aa});
    m_fallback = std::move(tracks);
}

void Engine::protect(Protection::Kind kind, const QString& text) {
    if (onProtection) onProtection(Protection{m_clock.now(), kind, text});
    reportError(text);
}

void Engine::lookAhead() {
    const QList<DueItem> items = dueItems();
    submitLoudness(items);
    m_dueChecker->submit(items);
}

QList<DueItem> Engine::dueItems() const {
    const qint64 now = m_clock.now().msOfDay;
    QList<DueItem> items;
    // The songs of the music window: any of them may be the next.
    for (int i = 0; i < m_music.count && i < kMusicSlots; ++i) {
        const MusicSlot& s = m_music.slot[std::size_t(i)];
        if (s.file.isEmpty()) continue;
        items.append(
            {s.file, s.start, s.end,
             QStringLiteral("The song \"%1\" of the music now playing").arg(titleOf(m_music.MB.value(i))),
             s.key});
    }
    // The zones that begin and the breaks that load in the next minutes.
    const auto due = [&](const DayArrays& day, qint64 ahead, const QString& kind) {
        for (int i = 0; i < day.count; ++i) {
            const ScheduleRecord& r = day.entries[std::size_t(i)];
            if (!zoneInDay(r.zone)) continue;
            const qint64 at = msOfDayCount(r.zone);
            if (at <= now || at > now + ahead) continue;
            items.append({r.file, r.start, r.end,
                          QStringLiteral("%1 %2 \"%3\"").arg(clockText(false, at), kind, titleOf(r.line)),
                          r.key});
        }
    };
    due(*m_musicDay, kAheadMs, QStringLiteral("song"));
    due(*m_spotDay, kAheadMs + qint64(settings.prin) * 60000, QStringLiteral("commercial"));
    return items;
}

void Engine::submitLoudness(const QList<DueItem>& due) {
    if (!m_loudnessAhead || !settings.loudnessEnabled) return;
    QList<LoudnessItem> items;
    // The loaded break and the music window first: they play soonest.
    for (int i = 0; i < kSpotSlots; ++i) {
        const SpotSlot& s = m_spots.slot[std::size_t(i)];
        if (!s.file.isEmpty()) items.append({s.key, s.file});
    }
    for (int i = 0; i < m_music.count && i < kMusicSlots; ++i) {
        const MusicSlot& s = m_music.slot[std::size_t(i)];
        if (!s.file.isEmpty()) items.append({s.key, s.file});
    }
    for (const DueItem& d : due)
        items.append({d.key, d.file});
    for (const JingleSlot& j : m_jingles)
        if (j.key) items.append({*j.key, j.filename});
    m_loudnessDue = items;
    // The row the operator picked goes first: a person waits for it.
    if (m_picked) items.prepend(*m_picked);
    m_loudnessAhead->submit(std::move(items));
}

void Engine::libraryPicked(const LibraryTrack& track) {
    if (!m_loudnessAhead || !settings.loudnessEnabled || track.Aa <= 0 || track.Filename.isEmpty()) return;
    takeLoudness();
    const auto known = m_loudness.constFind(track.Aa);
    if (known != m_loudness.constEnd() && known->file == track.Filename) return;
    if (m_picked && m_picked->key == track.Aa && m_picked->file == track.Filename) return; // asked already
    m_picked = LoudnessItem{track.Aa, track.Filename};
    QList<LoudnessItem> items = m_loudnessDue;
    items.prepend(*m_picked);
    m_loudnessAhead->submit(std::move(items));
}

void Engine::takeLoudness() {
    if (!m_loudnessAhead) return;
    for (const LoudnessFound& f : m_loudnessAhead->take())
        m_loudness.insert(f.key, f);
}

double Engine::itemGainDb(qint32 key, quint8 kind, const QString& file) const {
    if (!settings.loudnessEnabled) return 0;
    const auto found = m_loudness.constFind(key);
    if (found == m_loudness.constEnd() || found->file != file) return 0; // not measured: as it is
    return loudnessGainDb(found->figures.integrated, found->figures.truePeak, settings.loudnessTarget(kind),
                          settings.truePeakCeiling);
}

void Engine::setItemGain(audio::Player& player, qint32 key, quint8 kind, const QString& file) {
    takeLoudness();
    m_startGainDb = itemGainDb(key, kind, file);
    m_startLengthMs = player.endPos() - player.startPos();
    player.setItemGain(m_startGainDb);
}

void Engine::watchAir() {
    for (const DueProblem& p : m_dueChecker->takeProblems()) {
        const QString key = p.item.file + QLatin1Char('\n') + p.reason;
        if (m_warned.contains(key)) continue;
        m_warned.insert(key);
        protect(Protection::Warning,
                QStringLiteral("%1 will not play: %2 (%3).").arg(p.item.what, p.reason, p.item.file));
    }

    watchUnderruns();

    const int peak = m_gen->takePeak();
    if (!settings.silenceDetector) {
        m_silentSince.reset();
        m_deadAirSince.reset(); // nobody watches: a later silence is a new one
        return;
    }
    if (!m_tickEnabled) {
        m_silentSince.reset();
        return;
    }
    // The sound output itself is gone: no other song would be heard either (and would be logged as
    // played). Say so once; the output is tried again every second and the song plays on when it returns.
    if (m_gen->deviceLost()) {
        m_silentSince.reset();
        if (!m_outputGoneReported)
            protect(Protection::Alarm, QStringLiteral("The sound output is gone: nothing goes out. It is tried "
                                                      "again every second."));
        m_outputGoneReported = true;
        return;
    }
    m_outputGoneReported = false;
    const bool playing = m_gen->state() == audio::OutputState::Playing;
    bool sound;
    if (m_player1->dry()) {
        sound = playing && anyInputPlaying(); // counting time without audio: a playing input is sound
    } else {
        const double threshold = 32767.0 * std::pow(10.0, settings.silenceThreshold / 20.0);
        sound = playing && peak > threshold;
    }
    const bool relayOnAir = !settings.mute && mixVolume(-1) > 32767;
    const qint64 now = clockMs();
    if (m_deadAirSince && now < *m_deadAirSince) // the clock was set back: the silence counts from now
        m_deadAirSince = m_deadAirSaid = now;
    if (sound || relayOnAir) {
        m_silentSince.reset();
        if (m_deadAirSince)
            protect(
                Protection::AirBack,
                QStringLiteral("The air is back after %1 s of silence.").arg((now - *m_deadAirSince) / 1000));
        m_deadAirSince.reset();
        return;
    }
    if (!m_silentSince || now < *m_silentSince) {
        m_silentSince = now;
        return;
    }
    const qint64 silent = now - *m_silentSince;
    if (silent < qint64(settings.silenceSeconds) * 1000) return;
    m_silentSince = now; // another try after another whole silence
    const QString title = playFallback();
    const QString seconds = QString::number(silent / 1000);
    if (!title.isEmpty()) {
        protect(Protection::Alarm,
                QStringLiteral("Silence on the air for %1 s: \"%2\" is played instead.").arg(seconds, title));
        return;
    }
    // Nothing could be played: the tries go on at every whole silence, but the operator hears it once,
    // then a reminder every few minutes while it lasts, and the return of the air.
    if (!m_deadAirSince) {
        m_deadAirSince = now - silent;
        m_deadAirSaid = now;
        protect(
            Protection::Alarm,
            QStringLiteral("Silence on the air for %1 s, and nothing could be played instead.").arg(seconds));
    } else if (now - m_deadAirSaid >= kDeadAirReminderMs) {
        m_deadAirSaid = now;
        protect(Protection::Alarm,
                QStringLiteral("Still silence on the air after %1: nothing could be played instead.")
                    .arg(durationText(now - *m_deadAirSince)));
    }
}

// Short buffers hear a key at once, but on a machine busy with other work the sound server may find them
// empty: each time a moment of the air is lost. Counted over a minute; the operator is told when it
// happens again and again, with what to do about it (the buffers of the sound card settings).
void Engine::watchUnderruns() {
    const uint64_t count = m_gen->deviceUnderruns();
    const qint64 now = clockMs();
    if (!m_underrunMinuteFrom || now < *m_underrunMinuteFrom || count < m_underrunsAtMinute) {
        m_underrunMinuteFrom = now; // the first look, the clock set back, or another device
        m_underrunsAtMinute = count;
        return;
    }
    const uint64_t inMinute = count - m_underrunsAtMinute;
    const bool saidLately = m_underrunsSaid && now >= *m_underrunsSaid && now - *m_underrunsSaid < kUnderrunReminderMs;
    if (inMinute >= kUnderrunsToSay && !saidLately) {
        m_underrunsSaid = now;
        const double askedMs = 1000.0 * audio::WaveOutput::askedLatency(m_gen->bufferSize(), m_gen->numBuffers());
        protect(Protection::Warning,
                QStringLiteral("The sound card ran dry %1 times within a minute: moments of the air were lost. "
                               "Give it more buffers in Sound card settings (now %2 ms).")
                    .arg(inMinute)
                    .arg(qRound(askedMs)));
        m_underrunMinuteFrom = now;
        m_underrunsAtMinute = count;
        return;
    }
    if (now - *m_underrunMinuteFrom >= 60000) {
        m_underrunMinuteFrom = now;
        m_underrunsAtMinute = count;
    }
}

QString Engine::playFallback() {
    const qint64 before = m_plays;
    // The next playable song of the music now playing.
    for (int tries = 0; tries < m_music.count && m_plays == before; ++tries) {
        MusicPlayer(false);
        MusicArrayNo();
    }
    // Else a song of the fallback kind, from a place of chance.
    if (m_plays == before && !m_fallback.isEmpty()) {
        const int n = int(m_fallback.size());
        m_random.seed(clockMs());
        const int first = m_random.below(n);
        for (int k = 0; k < n && m_plays == before; ++k)
            MusicPlayer(true, &m_fallback[(first + k) % n]);
    }
    return m_plays != before ? m_lastTitle : QString();
}

} // namespace veltra::engine
