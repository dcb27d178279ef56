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

} // namespace veltra::engine
