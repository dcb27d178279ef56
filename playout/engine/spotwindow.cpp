/*
 * Loads, releases, selects and re-reads the commercial break that SpotWindow holds. SPOTload fills
 * the slots and display lines from the day's commercials whose zone text matches, and follow later
 * rebuilds that same break from a newer program. Both share ResetSDATA as their clearing step.
 * follow carries the started position (`index`) and the row on the air over to the new slots
 * through alignSlots, and it works only after a load has left slot 0 with a file.
 */
#include "playout/engine/spotwindow.h"

#include "playout/engine/musicwindow.h"

namespace veltra::engine {

void SpotWindow::ResetSDATA() {
    banner = Banner::Logo;
    manualStart = false;
    SB.clear();
    for (SpotSlot& s : slot)
        s = SpotSlot{};
}

bool SpotWindow::SPOTload(const DayArrays& commercials, const QString& targetHhmm, bool manualMode,
                          bool MUstop, bool musicPlaying) {
    int m = 0;
    bool matched = false;
    for (int i = 0; i < commercials.count; ++i) {
        const ScheduleRecord& r = commercials.entries[std::size_t(i)];
        if (zoneText(r.zone) != targetHhmm) continue;
        // The window is cleared only at the first match. With no matching record, the break
        // already loaded stays as it was and the call returns false.
        if (!matched) {
            ResetSDATA();
            matched = true;
        }
        SpotSlot& s = slot[std::size_t(m)];
        s.key = r.key;
        s.start = r.start;
        s.end = r.end;
        s.file = r.file;
        s.next = r.next;
        // After ResetSDATA, SB is shorter than m only while the slots are filling. Once m is stuck
        // at the last slot (250), SB[250] is overwritten instead of appended, so SB never grows
        // past 251 lines.
        if (m < SB.size())
            SB[m] = r.line;
        else
            SB.append(r.line);
        // m stops at 250, so a 252nd matching record overwrites slot 250 and its line.
        if (m < kSpotSlots - 1) ++m;
    }
    if (!matched) return false;
    zone = targetHhmm;
    index = 0;
    if (manualMode) {
        SBuEnabled = true;
        banner = Banner::CommercialsTime;
    }
    waitForSong = !MUstop && musicPlaying;
    return true;
}

void SpotWindow::MANUALspot() {
    SBuEnabled = false;
    banner = Banner::Logo;
    manualStart = true;
}

void SpotWindow::SBClick(int row) {
    if (row >= 0 && row < SB.size()) index = row;
}

void SpotWindow::follow(const DayArrays& commercials, int& playing) {
    if (!loaded()) return;
    QList<ScheduleRecord> block;
    for (int i = 0; i < commercials.count; ++i) {
        const ScheduleRecord& r = commercials.entries[std::size_t(i)];
        // At most 250 records are taken, so slot 250 always stays empty and the count loop below
        // stops there.
        if (zoneText(r.zone) == zone && block.size() < kSpotSlots - 1) block.append(r);
    }
    if (block.isEmpty()) {
        // After this, slot 0 has no file, so loaded() is false and later calls return at once. The
        // air row becomes -1 while the started position and the wait flag keep their values.
        const int keepIndex = index;
        const bool keepWait = waitForSong;
        ResetSDATA();
        zone.clear();
        index = keepIndex;
        waitForSong = keepWait;
        playing = -1;
        return;
    }
    int n = 0;
    while (n < kSpotSlots && !slot[std::size_t(n)].file.isEmpty())
        ++n;
    QList<QPair<qint32, QString>> was, now;
    for (int i = 0; i < n; ++i)
        was.append({slot[std::size_t(i)].key, slot[std::size_t(i)].file});
    for (const ScheduleRecord& r : block)
        now.append({r.key, r.file});
    // `to` is read here as the new row of each old slot, with a negative value for a slot that has
    // no place in the new block.
    const QList<int> to = alignSlots(was, now);
    // The next commercial: the one after the last started one still in the break (the break's start: 0).
    int next = 0;
    // Only slots before `index` have started. Example: index 3 with old slot 2 removed (to[2] < 0)
    // and to[1] = 1 gives next = 2.
    for (int i = std::min(index, n) - 1; i >= 0; --i)
        if (to[i] >= 0) {
            next = to[i] + 1;
            break;
        }
    const int newPlaying = playing >= 0 && playing < to.size() ? to[playing] : -1;
    SB.clear();
    for (SpotSlot& s : slot)
        s = SpotSlot{};
    for (int m = 0; m < block.size(); ++m) {
        const ScheduleRecord& r = block[m];
        slot[std::size_t(m)] = SpotSlot{r.key, r.start, r.end, r.file, r.next};
        SB.append(r.line);
    }
    index = next;
    playing = newPlaying;
}

} // namespace veltra::engine
