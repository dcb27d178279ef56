// The program wizard's headless core: from the operator's answers (a WizardPlan) it gathers the tracks,
// draws the random selections and appends them to the day files of every chosen date, once for every
// chosen time of day, each time slot a zone block of the program editor.
//
// Three ways of working:
//   Commercials   the marked library rows, appended to every slot of the commercials programs (next rule 0);
//   MusicMarked   the marked rows, appended to every slot of the music programs with the chosen next rule;
//   MusicAuto     the library rows of up to five kinds, a range of years and a range of beats go into the
//                 pool file data/wizard.kvr; every slot gets a new random selection from it (`CALCrandom`)
//                 whose whole seconds pass the wanted length.
// Every write goes through common/schedulelock.h: the pool is rewritten atomically, and each date's day
// file is rewritten once, under the data folder's lock, with all its slots. A date whose file cannot be
// read or written gets nothing (its file stays as it was) and is reported; the other dates go on.
// A program never holds more than 500 tracks: a refused track ends its slot (message 16, once per slot).
// The selection table holds 300 entries; nothing is written past it.
//
// The tick is paused only around each file's rewrite (WizardObserver::pause), never while the lock is waited
// for or the operator is asked or told something.
//
// Thread: the GUI thread of playout, or a command-line program.
#pragma once

#include "common/installation.h"
#include "common/libraryrow.h"
#include "common/schedule.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <functional>
#include <vector>

namespace veltra::engine {
class RandomSource;
}

namespace veltra::wizard {

inline constexpr int kSelectionTableSize = 300;
inline constexpr int kKindBoxes = 5;

enum class WizardMode { Commercials, MusicMarked, MusicAuto };

// Up to 300 entries, index 0 here for the specified entry 1: key, start, end, display line and file.
struct SelectionTable {
    QList<ScheduleRecord> entries;
    bool full() const { return entries.size() >= kSelectionTableSize; }
};

// What the automatic music program looks for.
struct AutoCriteria {
    std::array<QString, kKindBoxes> kinds; // eidos1..eidos5; an empty box matches a track without kind
    int fromYear = 1950, toYear = 2010;    // apoetos, ewsetos
    int fromBeats = 0, toBeats = 300;      // apobeats, ewsbeats
    int hours = 0, minutes = 15;           // HH, MM of the length page

    int targetSeconds() const { return minutes * 60 + hours * 3600; }
    bool matches(const LibraryRow& row) const;
};

struct WizardPlan {
    WizardMode mode = WizardMode::Commercials;
    bool random = true;           // RadioButton5 "Random music raw": music tracks get next rule 1
    QList<QDate> dates;           // at most 100 (splitDATE)
    QList<QTime> times;           // at most 100 (splitHOUR)
    std::vector<LibraryRow> rows; // the marked rows (marked modes) or every library row in the grid's order
    AutoCriteria criteria;        // MusicAuto only
    QDate shownDate;              // the editor's date: its program is the one the gathering checks
    qint64 clockMs = 0;           // seeds the random selections (each from the clock)

    DayKind kind() const { return mode == WizardMode::Commercials ? DayKind::Commercials : DayKind::Music; }
    quint8 nextRule() const { return mode != WizardMode::Commercials && random ? 1 : 0; }
};

// What the wizard tells the operator while it runs. Default: nothing.
class WizardObserver {
  public:
    virtual ~WizardObserver() = default;
    // Before the first write: keep the undo copy of the program the editor shows.
    virtual void keepUndoCopy() {}
    // The gauge: `value` of `maximum` (library rows walked, then dates done).
    virtual void progress(int value, int maximum) { (void)value, (void)maximum; }
    // A track refused by the track-limit check (message 16): once for each refused slot, and once when the
    // gathering ends on the program the editor shows.
    virtual void refused(const QString& message16) { (void)message16; }
    // The tick paused (true) and resumed (false): around each rewrite of a file, with the lock held.
    virtual void pause(bool paused) { (void)paused; }
    // Called again and again while a rewrite waits for another program's hold of the schedule lock.
    virtual void waitingForLock() {}
};

struct WizardOutcome {
    int filledSlots = 0;    // time slots that received at least one track
    int tracks = 0;         // tracks appended in all
    int refusedSlots = 0;   // slots ended by the track limit
    int poolTracks = 0;     // MusicAuto: records of the pool file
    qint64 poolSeconds = 0; // MusicAuto: the pool total
    QList<QDate> failedDates;
    QStringList problems; // one plain line each: a date not written, an empty pool, a full table
    QDate lastDate;       // the editor shows the program of the last date afterwards
};

// One random selection (`CALCrandom`): draws pool records uniformly, with each record at most once when the
// wanted length is below the pool total, until the whole seconds drawn pass the wanted length. It ends
// without passing it when the pool has no record of one second or more with a file, when every record has
// been used once, or when the table is full; `why`, when given, then says which. The working pool (the
// records not yet used up) is a copy in memory: no `wizard.kvr` is left in the installation folder by a
// crash, and a draw among the records not used up is the same as drawing again until one is not.
SelectionTable CALCrandom(const QList<ScheduleRecord>& pool, qint64 poolSeconds, int targetSeconds,
                          engine::RandomSource& random, qint64 clockMs, QString* why = nullptr);

// The whole seconds of a track, as the pool total counts them: (end - start) div 1000.
inline qint64 wholeSeconds(const ScheduleRecord& r) {
    return (qint64(r.end) - qint64(r.start)) / 1000;
}

// The path of the pool file of an installation: data/wizard.kvr.
QString poolPath(const Installation& installation);

// Runs the wizard from step 6 on: gathering, the pool, the selections and the appends. Throws nothing:
// every failure is in the outcome.
WizardOutcome runWizard(const Installation& installation, const WizardPlan& plan,
                        engine::RandomSource& random, WizardObserver& observer);

} // namespace veltra::wizard
