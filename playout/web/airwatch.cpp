/*
 * Builds the web snapshot from what the engine reports and from its public state. started()
 * remembers the last start of each kind (song, commercial, jingle), while protection() and fault()
 * append timed alarms under a mutex. take() chooses what is on the air from those remembered
 * starts whose player is still running, then addAhead() projects the items due before the horizon:
 * the loaded break and later break zones, songs placed at mix points around the breaks, and the
 * hourly jingle minutes, all sorted by time. Whole names, the switches, the stream, the output,
 * loudness and a copy of the alarms complete the snapshot.
 */
#include "playout/web/airwatch.h"

#include "audio/airloudness.h"

#include <algorithm>
#include <map>

namespace veltra::web {

namespace {

// Milliseconds in a day (24 × 60 × 60 × 1000); zoneEnd uses it as the end of the last music zone,
// so no song is projected past midnight.
constexpr qint64 kDayMs = 86'400'000;

// A zone is a fraction of a day, rounded to whole minutes before converting: 0.5 gives 720
// minutes, which is 43,200,000 ms (12:00).
qint64 zoneMs(double zone) {
    return qRound64(zone * 1440.0) * 60'000;
}

// A time of day in ms on `day`; because it adds milliseconds, kDayMs lands on the next midnight
// rather than failing.
QDateTime atMs(const QDate& day, qint64 ms) {
    return QDateTime(day, QTime(0, 0)).addMSecs(ms);
}

// The record's display line is split into its title and artist columns, and an end before the
// start gives length 0 rather than a negative one; `at` is left for the caller to set.
WebItem itemOfRecord(const ScheduleRecord& r, quint8 kind) {
    WebItem item;
    item.kind = kind;
    item.key = r.key;
    item.title = titleOfLine(r.line);
    item.artist = artistOfLine(r.line);
    item.lengthMs = std::max<qint64>(0, qint64(r.end) - r.start);
    return item;
}

// The zones of a day's records that begin after `fromMs`, each with its records in program order.
std::map<qint64, QList<const ScheduleRecord*>> zonesAfter(const DayArrays& day, qint64 fromMs) {
    std::map<qint64, QList<const ScheduleRecord*>> zones;
    // Reads up to the day's count but never past kDaySlots, and skips records zoneInDay rejects.
    // Keys are ms since midnight, so the std::map yields zones in time order; a zone exactly at
    // fromMs is left out.
    for (int i = 0; i < day.count && i < kDaySlots; ++i) {
        const ScheduleRecord& r = day.entries[std::size_t(i)];
        if (!zoneInDay(r.zone)) continue;
        const qint64 z = zoneMs(r.zone);
        if (z > fromMs) zones[z].append(&r);
    }
    return zones;
}

} // namespace

// Characters 0 to 27 of the fixed-width line, trimmed; a shorter line yields what it has.
QString titleOfLine(const QString& line) {
    return line.left(28).trimmed();
}

// Characters 28 to 45, trimmed; a line of 28 characters or fewer gives an empty artist.
QString artistOfLine(const QString& line) {
    return line.mid(28, 18).trimmed();
}

AirWatch::AirWatch(engine::Engine& engine, std::function<StreamState()> stream)
    : m_engine(engine), m_stream(std::move(stream)) {}

// Copied into every later snapshot; until the first call the output counts as heard.
void AirWatch::setOutput(QString text, bool heard) {
    m_output = std::move(text);
    m_outputHeard = heard;
}

// Only the length is looked up here, since started() overwrites the texts and time. Songs are
// searched in the music window up to its count, skipping empty files; commercials in the spot
// window, stopping at the first empty slot; any other kind in the jingle list. With no match,
// lengthMs keeps WebItem's initial value.
WebItem AirWatch::itemOfKey(quint8 kind, qint32 key) const {
    WebItem item;
    item.kind = kind;
    item.key = key;
    if (kind == 0) {
        const engine::MusicWindow& m = m_engine.music();
        for (int i = 0; i < m.count && i < engine::kMusicSlots; ++i) {
            const engine::MusicSlot& s = m.slot[std::size_t(i)];
            if (s.key != key || s.file.isEmpty()) continue;
            item.lengthMs = std::max<qint64>(0, qint64(s.end) - s.start);
            break;
        }
    } else if (kind == 1) {
        for (const engine::SpotSlot& s : m_engine.spots().slot) {
            if (s.file.isEmpty()) break;
            if (s.key != key) continue;
            item.lengthMs = std::max<qint64>(0, qint64(s.end) - s.start);
            break;
        }
    } else {
        for (const engine::JingleSlot& s : m_engine.jingleList()) {
            if (s.key != key) continue;
            item.lengthMs = std::max<qint64>(0, qint64(s.end) - s.start);
            break;
        }
    }
    return item;
}

void AirWatch::started(const engine::Engine::Start& start) {
    // Kinds above 2 are ignored, so the three entries of m_last cover every kind kept; `known`
    // lets take() use the entry.
    if (start.kind > 2) return;
    WebItem item = itemOfKey(start.kind, start.key);
    item.title = start.title;
    item.artist = start.artist;
    item.at = start.at.toDateTime();
    m_last[start.kind] = Playing{item, true};
}

void AirWatch::protection(const engine::Engine::Protection& p) {
    // An Alarm report keeps that level; every other protection kind becomes a Warning, timed by
    // the engine's report.
    addAlarm({p.at.toDateTime(),
              p.kind == engine::Engine::Protection::Alarm ? WebAlarm::Alarm : WebAlarm::Warning, p.text});
}

void AirWatch::fault(const QString& text) {
    // Faults carry the wall-clock time of the call, not the engine's clock.
    addAlarm({QDateTime::currentDateTime(), WebAlarm::Fault, text});
}

void AirWatch::addAlarm(WebAlarm alarm) {
    const std::lock_guard lock(m_alarmsMutex);
    // The protection's own report reaches the fault line too: kept once, with its own level.
    if (alarm.level == WebAlarm::Fault && !m_alarms.isEmpty() && m_alarms.last().level != WebAlarm::Fault &&
        m_alarms.last().text == alarm.text)
        return;
    m_alarms.append(std::move(alarm));
    // The oldest entries go first, so at most kAlarmsKept (50) stay: the 51st append removes the
    // first alarm.
    while (m_alarms.size() > kAlarmsKept)
        m_alarms.removeFirst();
}

bool AirWatch::stillPlaying(quint8 kind) const {
    // A song counts as playing while either music player plays; kind 1 asks the commercial player,
    // and every other kind the jingle player.
    switch (kind) {
    case 0:
        return m_engine.player1().isPlaying() || m_engine.player2().isPlaying();
    case 1:
        return m_engine.player().isPlaying();
    default:
        return m_engine.playerj().isPlaying();
    }
}

void AirWatch::addAhead(WebSnapshot& s, const QDateTime& now, const QDateTime& until) const {
    // Only today is projected: zones come from today's day arrays, and jingle times stop at
    // midnight.
    const QDate day = now.date();
    const qint64 nowMs = now.time().msecsSinceStartOfDay();
    const auto musicZones = zonesAfter(m_engine.musicDay(), nowMs);
    const auto breakZones = zonesAfter(m_engine.spotDay(), nowMs);
    const engine::PlayoutSettings& settings = m_engine.settings;

    // The break loaded (and not over), then the breaks to come, each commercial after the other.
    QList<QPair<QDateTime, QDateTime>> breaks; // from, to
    const engine::SpotWindow& b = m_engine.spots();
    // -1 means no zone could be read, so no break zone of the day array is skipped for it.
    qint64 loadedZone = -1;
    if (b.loaded() && !b.zone.isEmpty()) {
        // The window's zone is HH:mm text; "14:30" gives 52,200,000 ms, which equals the day
        // array's key for 14:30, so that break is not listed twice.
        const QTime zone = QTime::fromString(b.zone, QStringLiteral("HH:mm"));
        loadedZone = zone.isValid() ? zone.msecsSinceStartOfDay() : -1;
        // A break that began before now is laid out from now, so its remaining commercials follow
        // one another from the present.
        const QDateTime from = std::max(now, loadedZone >= 0 ? atMs(day, loadedZone) : now);
        QDateTime bt = from;
        // Starts at the window's current index, so played commercials are not listed; it stops at
        // the first empty slot, the last slot, or the horizon.
        for (int i = b.index; i < engine::kSpotSlots && bt < until; ++i) {
            const engine::SpotSlot& slot = b.slot[std::size_t(i)];
            if (slot.file.isEmpty()) break;
            WebItem item;
            item.kind = 1;
            item.key = slot.key;
            item.title = i < b.SB.size() ? titleOfLine(b.SB[i]) : QString();
            item.artist = i < b.SB.size() ? artistOfLine(b.SB[i]) : QString();
            item.lengthMs = std::max<qint64>(0, qint64(slot.end) - slot.start);
            item.at = bt;
            bt = bt.addMSecs(item.lengthMs);
            s.ahead.append(item);
        }
        // The span from the break's start to the end of its last listed commercial is what the
        // music placing below works around.
        breaks.append({from, bt});
    }
    // Every commercial of a later break is counted into its span, even past the horizon, so the
    // span is whole; only those due before `until` are listed.
    for (const auto& [zoneAt, records] : breakZones) {
        if (zoneAt == loadedZone) continue;
        const QDateTime from = atMs(day, zoneAt);
        QDateTime bt = from;
        for (const ScheduleRecord* r : records) {
            WebItem item = itemOfRecord(*r, 1);
            item.at = bt;
            bt = bt.addMSecs(item.lengthMs);
            if (item.at < until) s.ahead.append(item);
        }
        breaks.append({from, bt});
    }

    // Music: a song begins at the mix point of the one before it (the mix lead before its end, at most
    // half of it); a break cuts the song it falls in (when the music is cut for commercials) and the next
    // song follows the break.
    const qint64 lead = qint64(settings.mixiSeconds()) * 1000;
    // With a 5 s lead, a 200 s song mixes at 195 s, while a 6 s song mixes at 3 s because the lead
    // is capped at half the length.
    const auto mixPoint = [lead](const QDateTime& start, qint64 length) {
        return start.addMSecs(length - std::min(lead, length / 2));
    };
    // With MUstop set, a song that would begin inside a break is moved to the break's end; after
    // placing, a break beginning between the song's start and its mix point pushes t to that
    // break's end.
    const auto place = [&](const WebItem& song, QDateTime& t) {
        for (const auto& [from, to] : breaks)
            if (settings.MUstop && from <= t && t < to) t = to;
        WebItem item = song;
        item.at = t;
        t = mixPoint(t, item.lengthMs);
        for (const auto& [from, to] : breaks)
            if (settings.MUstop && item.at < from && from < t) t = to;
        s.ahead.append(item);
    };
    QDateTime t = now;
    // t starts at now and moves to the mix point of the song on the air or beneath it. With
    // nothing on the air an empty item is listed, and its invalid time makes the loop skip it, as
    // it does items of unknown length. A break that begins after the song started and before its
    // mix point puts t at the break's end, never before now.
    for (const WebItem& p : QList<WebItem>{s.onAir ? *s.onAir : WebItem{}} + s.beneath) {
        if (p.kind != 0 || !p.at.isValid() || p.lengthMs < 0) continue;
        t = std::max(t, mixPoint(p.at, p.lengthMs));
        for (const auto& [from, to] : breaks)
            if (settings.MUstop && from < t && p.at < from) t = std::max(now, to);
    }
    // A window from its next song: in order, round again after its last, until its zone gives way to the
    // next one; the song after one of random order is drawn at its time, so the list stops there.
    using Song = QPair<WebItem, quint8>; // the song and its next rule
    // Starts at `from` (0 when out of range) and wraps around until t reaches the zone's end or
    // the horizon. A song whose next rule is non-zero ends the walk once placed. The 1000-round
    // cap ends the loop when t never moves, as when every song has length 0, since then mixPoint
    // returns t itself.
    const auto walk = [&](const QList<Song>& songs, int from, const QDateTime& end) {
        if (songs.isEmpty()) return;
        qsizetype i = from >= 0 && from < songs.size() ? from : 0;
        for (int n = 0; n < 1000 && t < end && t < until; ++n) {
            place(songs[i].first, t);
            if (songs[i].second != 0) break;
            i = (i + 1) % songs.size();
        }
    };
    // The start of the zone `z` points to, or midnight when `z` is past the last zone.
    const auto zoneEnd = [&](auto z) {
        return z == musicZones.end() ? atMs(day, kDayMs) : atMs(day, z->first);
    };
    const engine::MusicWindow& m = m_engine.music();
    // The loaded window continues from its current index up to the first later music zone; with
    // music switched off no song is listed.
    if (m.loaded() && !settings.Moff) {
        QList<Song> songs;
        for (int i = 0; i < m.count && i < engine::kMusicSlots; ++i) {
            const engine::MusicSlot& slot = m.slot[std::size_t(i)];
            if (slot.file.isEmpty()) break;
            WebItem item;
            item.kind = 0;
            item.key = slot.key;
            item.title = i < m.MB.size() ? titleOfLine(m.MB[i]) : QString();
            // The artist comes from the slot itself, the title from the window's MB line when one
            // exists.
            item.artist = slot.artist.trimmed();
            item.lengthMs = std::max<qint64>(0, qint64(slot.end) - slot.start);
            songs.append({item, slot.next});
        }
        walk(songs, m.index, zoneEnd(musicZones.begin()));
    }
    // The zones to come: each begins at its minute, or at the mix point of the song playing then.
    for (auto z = musicZones.begin(); z != musicZones.end() && !settings.Moff; ++z) {
        // A zone begins at its minute, or later when the song before it has not yet reached its
        // mix point.
        t = std::max(t, atMs(day, z->first));
        QList<Song> songs;
        for (const ScheduleRecord* r : z->second)
            songs.append({itemOfRecord(*r, 0), r->next});
        walk(songs, 0, zoneEnd(std::next(z)));
    }
    // The jingle minutes of every hour.
    for (const engine::AutoJingleTime& a : settings.autoJingle) {
        // Disabled entries and minutes that are not integers from 0 to 59 are skipped. The first
        // time is this hour's minute, or the next hour's once passed: at 14:40, minute 30 gives
        // 15:30, then 16:30, and so on until the horizon or midnight.
        bool ok = false;
        const int minute = a.minute.toInt(&ok);
        if (!a.enabled || !ok || minute < 0 || minute > 59) continue;
        QDateTime jt(day, QTime(now.time().hour(), minute));
        if (jt <= now) jt = jt.addSecs(3600);
        for (; jt < until && jt.date() == day; jt = jt.addSecs(3600)) {
            WebItem item;
            item.kind = 2;
            item.at = jt;
            s.ahead.append(item);
        }
    }
    // Later commercials and the last placed songs can lie past the horizon and are dropped; the
    // stable sort keeps items of equal time in the order they were added.
    s.ahead.removeIf([&](const WebItem& item) { return item.at >= until; });
    std::stable_sort(s.ahead.begin(), s.ahead.end(),
                     [](const WebItem& x, const WebItem& y) { return x.at < y.at; });
}

WebSnapshot AirWatch::take(int horizonMinutes) const {
    WebSnapshot s;
    // The engine's clock, not the wall clock, so the times agree with the starts the engine
    // reports.
    const QDateTime now = m_engine.now().toDateTime();
    s.at = now;

    // On the air: the latest start still playing; the others still playing beneath it.
    QList<WebItem> playing;
    // Only kinds with a remembered start whose player still runs count; newest first, the latest
    // becomes onAir and the others stay beneath in that order.
    for (quint8 kind = 0; kind < 3; ++kind)
        if (m_last[kind].known && stillPlaying(kind)) playing.append(m_last[kind].item);
    std::stable_sort(playing.begin(), playing.end(),
                     [](const WebItem& x, const WebItem& y) { return x.at > y.at; });
    if (!playing.isEmpty()) {
        s.onAir = playing.takeFirst();
        s.beneath = playing;
    }

    const engine::PlayoutSettings& settings = m_engine.settings;
    // Each switch is published as the negation of its engine flag.
    s.music = !settings.Moff;
    s.commercials = !settings.soff;
    s.automaticBreaks = !settings.MANUALplay;
    s.liveRelay = !settings.mute;
    s.musicZone = m_engine.music().zone;
    s.breakZone = m_engine.spots().zone;

    s.aheadMinutes = horizonMinutes;
    addAhead(s, now, now.addSecs(qint64(horizonMinutes) * 60));
    // A program line holds 28 characters of a title and 18 of a name: the whole ones where the library's
    // row is known by now (the cache looks the others up on its own thread, for a later snapshot).
    if (m_names) {
        const auto whole = [this](WebItem& item) {
            // Only songs and commercials with a positive key are completed; jingles keep the texts
            // they have.
            if (item.key <= 0 || item.kind > 1) return;
            const PlayTexts t = m_names->complete(item.key, PlayTexts{item.title, item.artist});
            item.title = t.title;
            item.artist = t.artist;
        };
        for (WebItem& item : s.ahead)
            whole(item);
        if (s.onAir) whole(*s.onAir);
        for (WebItem& item : s.beneath)
            whole(item);
    }
    // s.ahead is already sorted by time, so the first item of each kind is its next one; a kind
    // absent from the list stays empty.
    for (const WebItem& item : s.ahead) {
        std::optional<WebItem>& next = item.kind == 0   ? s.nextSong
                                       : item.kind == 1 ? s.nextCommercial
                                                        : s.nextJingle;
        if (!next) next = item;
    }

    // Without a stream callback, the snapshot keeps its default stream fields.
    if (m_stream) {
        const StreamState st = m_stream();
        s.streamState = st.state;
        s.streamReason = st.reason;
        s.streamLook = st.look;
    }
    s.output = m_output;
    s.outputHeard = m_outputHeard;
    // Loudness figures are read only when a meter has been set.
    if (m_airLoudness) {
        s.momentaryLoudness = m_airLoudness->momentary();
        s.shortTermLoudness = m_airLoudness->shortTerm();
    }
    {
        // Copied under the mutex, since protection() and fault() may append from other threads.
        const std::lock_guard lock(m_alarmsMutex);
        s.alarms = m_alarms;
    }
    return s;
}

} // namespace veltra::web
