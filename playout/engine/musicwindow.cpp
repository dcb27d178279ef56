#include "playout/engine/musicwindow.h"

#include "common/daycount.h"
#include "common/text.h"
#include "playout/engine/randomsource.h"

namespace veltra::engine {

QString zoneText(double zone) {
    if (!zoneInDay(zone)) return {}; // a bad record: matches no clock text
    return CUtime(false, zone);
}

void MusicWindow::ResetMDATA() {
    MB.clear();
    for (MusicSlot& s : slot)
        s = MusicSlot{};
}

void MusicWindow::take(int m, const ScheduleRecord& r) {
    MusicSlot& s = slot[std::size_t(m)];
    s.key = r.key;
    s.start = r.start;
    s.end = r.end;
    s.file = r.file;
    s.next = r.next;
    s.played = false;
    s.artist = artistColumn(r.line);
    if (m < MB.size())
        MB[m] = r.line;
    else
        MB.append(r.line);
}

bool MusicWindow::MUSICload(const DayArrays& music, const QString& hhmm, RandomSource& random,
                            qint64 clockMs) {
    int m = 0;
    bool matched = false;
    for (int i = 0; i < music.count; ++i) {
        const ScheduleRecord& r = music.entries[std::size_t(i)];
        if (zoneText(r.zone) != hhmm) continue;
        if (!matched) {
            ResetMDATA();
            matched = true;
        }
        if (m >= kMusicSlots) continue; // a 252nd song of a zone is not taken
        take(m, r);
        ++m;
    }
    if (!matched) return false;
    count = m;
    zone = hhmm;
    restart = true;
    MusicArrayNo(random, clockMs);
    return true;
}

bool MusicWindow::ANAG(const QList<ScheduleRecord>& all, qint64 nowMsOfDay, RandomSource& random,
                       qint64 clockMs) {
    // Records whose zone is outside the day play at no time.
    QList<ScheduleRecord> records;
    records.reserve(all.size());
    for (const ScheduleRecord& r : all)
        if (zoneInDay(r.zone)) records.append(r);
    if (records.isEmpty()) return false;
    // Pass 1: the zone to play now.
    qint64 best = nowMsOfDay;
    if (msOfDayCount(records.first().zone) > nowMsOfDay) {
        best = msOfDayCount(records.first().zone);
    } else {
        for (const ScheduleRecord& r : records)
            if (msOfDayCount(r.zone) <= nowMsOfDay) best = msOfDayCount(r.zone);
    }
    // Pass 2: its records, at most 250 (further ones overwrite the last slot).
    const QString bestText = clockText(false, best);
    int m = 0;
    bool matched = false;
    for (const ScheduleRecord& r : records) {
        if (zoneText(r.zone) != bestText) continue;
        if (!matched) {
            ResetMDATA();
            matched = true;
        }
        take(m, r);
        if (m < kMusicSlots - 1) ++m;
    }
    if (m < 1) return false;
    count = m;
    zone = bestText;
    restart = true;
    MusicArrayNo(random, clockMs);
    return true;
}

void MusicWindow::MusicArrayNo(RandomSource& random, qint64 clockMs) {
    const int n = count;
    if (n < 1) return;
    int i = index < n ? index : 0;
    if (restart && slot[std::size_t(i)].next == 0) i = 0;
    if (slot[std::size_t(i)].next == 1) {
        int compared = 0;
        for (;;) {
            random.seed(clockMs);
            i = random.below(n);
            int steps = 0;
            while (slot[std::size_t(i)].played && steps < n) {
                i = (i + 1) % n;
                ++steps;
            }
            if (slot[std::size_t(i)].played)
                for (int k = 0; k < n; ++k)
                    slot[std::size_t(k)].played = false;
            if (compared == kMaxArtistDraws) break; // this draw is taken as it comes
            ++compared;
            if (slot[std::size_t(i)].artist != lastArtist) break;
        }
        lastArtist = slot[std::size_t(i)].artist;
        slot[std::size_t(i)].played = true;
    }
    if (!restart && slot[std::size_t(i)].next == 0) i = (i + 1) % n;
    restart = false;
    index = i;
}

void MusicWindow::MBClick(int row) {
    if (row >= 0 && row < count) index = row;
}

QList<int> alignSlots(const QList<QPair<qint32, QString>>& before, const QList<QPair<qint32, QString>>& after) {
    QList<int> to(before.size(), -1);
    qsizetype next = 0;
    for (qsizetype i = 0; i < before.size(); ++i)
        for (qsizetype k = next; k < after.size(); ++k)
            if (after[k] == before[i]) {
                to[i] = int(k);
                next = k + 1;
                break;
            }
    return to;
}

int followIndex(const QList<int>& to, int index, int newCount) {
    if (newCount <= 0) return 0;
    if (index >= 0 && index < to.size() && to[index] >= 0) return to[index];
    // the song itself is gone: the one after the nearest kept song before it
    for (int i = std::min<int>(index, int(to.size())) - 1; i >= 0; --i)
        if (to[i] >= 0) return (to[i] + 1) % newCount;
    return 0;
}

void MusicWindow::follow(const DayArrays& music, qint64 nowMsOfDay, RandomSource& random, qint64 clockMs,
                         int& playing) {
    QList<ScheduleRecord> begun, block;
    for (int i = 0; i < music.count; ++i) {
        const ScheduleRecord& r = music.entries[std::size_t(i)];
        if (zoneInDay(r.zone) && msOfDayCount(r.zone) <= nowMsOfDay) begun.append(r);
        if (loaded() && zoneText(r.zone) == zone && block.size() < kMusicSlots) block.append(r);
    }
    if (block.isEmpty()) {
        // No window, or its zone is gone: the zone that has begun last, as at start-up; a zone still to
        // come waits for its minute.
        const int before = count;
        QList<ScheduleRecord>& records = begun;
        if (ANAG(records, nowMsOfDay, random, clockMs)) {
            playing = -1;
            return;
        }
        if (before > 0 || loaded()) {
            ResetMDATA();
            count = 0;
            index = 0;
            zone.clear();
        }
        playing = -1;
        return;
    }
    QList<QPair<qint32, QString>> was, now;
    for (int i = 0; i < count; ++i)
        was.append({slot[std::size_t(i)].key, slot[std::size_t(i)].file});
    for (const ScheduleRecord& r : block)
        now.append({r.key, r.file});
    const QList<int> to = alignSlots(was, now);
    std::array<bool, kMusicSlots> played{};
    for (int i = 0; i < count; ++i)
        if (to[i] >= 0) played[std::size_t(to[i])] = slot[std::size_t(i)].played;
    const int newIndex = followIndex(to, index, int(block.size()));
    const int newPlaying = playing >= 0 && playing < to.size() ? to[playing] : -1;
    const QString keepZone = zone;
    ResetMDATA();
    for (int m = 0; m < block.size(); ++m) {
        take(m, block[m]);
        slot[std::size_t(m)].played = played[std::size_t(m)];
    }
    count = int(block.size());
    zone = keepZone;
    index = newIndex;
    playing = newPlaying;
}

} // namespace veltra::engine
