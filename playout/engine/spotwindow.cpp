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
        if (m < SB.size())
            SB[m] = r.line;
        else
            SB.append(r.line);
        if (m < kSpotSlots - 1) ++m;
    }
    if (!matched) return false;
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

} // namespace veltra::engine
