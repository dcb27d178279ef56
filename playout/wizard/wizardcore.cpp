/*
 * Carries out the wizard's work after the answers are known: runWizard gathers the candidate
 * tracks, writes the pool file in MusicAuto, builds one selection table per time slot (CALCrandom
 * for MusicAuto, the marked table otherwise) and appends them to each date's day file in one
 * locked rewrite. rewriteUnderPause is the single path for every write: it takes the schedule lock
 * with the tick still running and pauses the tick only while the file is rewritten. Problems are
 * collected as unique lines in the outcome, and message 16 reaches the observer only after a
 * date's rewrite has ended.
 */
#include "playout/wizard/wizardcore.h"

#include "common/schedulelock.h"
#include "common/text.h"
#include "playout/engine/randomsource.h"
#include "playout/wizard/wizardtexts.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QtMath>

namespace veltra::wizard {

namespace {

// Records of a day file; 0 when it does not exist or cannot be read.
int recordCount(const QString& path) {
    // A missing or unreadable file counts as empty, so it never makes the shown program look full.
    const std::optional<DayFile> file = readDayFile(path);
    return file ? int(file->records.size()) : 0;
}

// One locked rewrite: the lock waited for with the tick going on, the tick paused for the rewrite alone.
void rewriteUnderPause(const QString& path, WizardObserver& observer,
                       const std::function<bool(QList<ScheduleRecord>&)>& edit) {
    // The lock is taken before the pause, so the tick keeps running while another program holds
    // it.
    const ScheduleLock lock(QFileInfo(path).absolutePath(), kScheduleLockWait,
                            [&observer] { observer.waitingForLock(); });
    observer.pause(true);
    // The guard resumes the tick even when the rewrite throws; it is destroyed before the lock, so
    // the tick resumes while the lock is still held.
    const auto resume = qScopeGuard([&observer] { observer.pause(false); });
    rewriteScheduleFileLocked(path, edit);
}

void addProblem(WizardOutcome& out, const QString& text) {
    // The same line from several dates or slots is kept once.
    if (!out.problems.contains(text)) out.problems.append(text);
}

} // namespace

bool AutoCriteria::matches(const LibraryRow& row) const {
    // Beats and year are rounded before the inclusive comparisons: a beat count of 119.6 counts as
    // 120.
    const int beats = qRound(row.Bits), year = qRound(row.Year);
    if (beats < fromBeats || beats > toBeats || year < fromYear || year > toYear) return false;
    // Exact comparison, so an empty box matches only a track whose kind is empty.
    for (const QString& kind : kinds)
        if (row.Kind == kind) return true;
    return false;
}

QString poolPath(const Installation& installation) {
    return installation.dataFolder() + QStringLiteral("/wizard.kvr");
}

SelectionTable CALCrandom(const QList<ScheduleRecord>& pool, qint64 poolSeconds, int targetSeconds,
                          engine::RandomSource& random, qint64 clockMs, QString* why) {
    SelectionTable table;
    // With a 3600-second pool and a 900-second target each record is drawn at most once; with a
    // 600-second pool and the same target records may repeat.
    const bool eachOnce = targetSeconds < poolSeconds;
    // The working pool: the records still to be drawn. A record with an empty file name is used up; a
    // draw among the rest is the same as drawing over all of them until one is not used up, and it ends.
    QList<qsizetype> left;
    int usable = 0;
    // Records with no file never enter the working pool; records under one second stay drawable
    // but do not count as usable.
    for (qsizetype i = 0; i < pool.size(); ++i) {
        if (pool[i].file.isEmpty()) continue;
        left.append(i);
        if (wholeSeconds(pool[i]) >= 1) ++usable;
    }
    if (usable == 0) {
        if (why)
            *why = pool.isEmpty() ? QStringLiteral("the pool of candidate tracks is empty")
                                  : QStringLiteral("every track of the pool is shorter than one second");
        return table;
    }
    random.seed(clockMs);
    qint64 sum = 0;
    // Stops only once the sum exceeds the target: for a 900-second target, tracks of 400, 400 and
    // 200 seconds give 400, 800, then 1000 and the loop ends; a sum of exactly 900 draws again.
    while (sum <= targetSeconds) {
        // Checked before each draw, so the table never grows past its size.
        if (table.full()) {
            if (why)
                *why = QStringLiteral("the selection table is full (%1 tracks) before the wanted length")
                           .arg(kSelectionTableSize);
            break;
        }
        // Only eachOnce removes records, so this ends the loop only in that case.
        if (left.isEmpty()) {
            if (why) *why = QStringLiteral("every track of the pool was drawn before the wanted length");
            break;
        }
        const int k = random.below(int(left.size()));
        const ScheduleRecord& r = pool[left[k]];
        table.entries.append(r);
        sum += wholeSeconds(r);
        if (eachOnce) left.removeAt(k);
    }
    return table;
}

WizardOutcome runWizard(const Installation& installation, const WizardPlan& plan,
                        engine::RandomSource& random, WizardObserver& observer) {
    WizardOutcome out;
    const DayKind kind = plan.kind();
    // One gauge step per library row, then one per date: 200 rows and 3 dates give a maximum of
    // 203.
    const int maximum = int(plan.rows.size() + plan.dates.size());
    int gauge = 0;
    // Called before any write, so the shown program can be restored.
    observer.keepUndoCopy();

    // Gathering.
    SelectionTable marked;
    QList<ScheduleRecord> pool;
    if (plan.mode == WizardMode::MusicAuto) {
        // Checked once, on the editor's date only; when that program is full, the first matching
        // row reports message 16 and the pool stays empty.
        const bool shownFull = recordCount(installation.dayFilePath(plan.shownDate, kind)) >= kMaxDayRecords;
        for (const LibraryRow& row : plan.rows) {
            observer.progress(++gauge, maximum);
            if (!plan.criteria.matches(row)) continue;
            if (shownFull) {
                observer.refused(message(16));
                break;
            }
            pool.append(scheduleEntryOf(row));
        }
        try {
            // The pool file is replaced by the whole pool, empty or not.
            rewriteUnderPause(poolPath(installation), observer, [&](QList<ScheduleRecord>& records) {
                records = pool;
                return true;
            });
        } catch (const RecordFileError& e) {
            addProblem(out, QStringLiteral("The pool of candidate tracks could not be written: %1")
                                .arg(QString::fromLocal8Bit(e.what())));
            // No day file is touched when the pool could not be written.
            return out;
        }
        // This total decides in CALCrandom whether records may repeat.
        out.poolTracks = int(pool.size());
        for (const ScheduleRecord& r : pool)
            out.poolSeconds += wholeSeconds(r);
    } else {
        for (const LibraryRow& row : plan.rows) {
            observer.progress(++gauge, maximum);
            // Rows past the table size are skipped but still advance the gauge.
            if (marked.full()) {
                addProblem(
                    out,
                    QStringLiteral("Only the first %1 marked tracks are used.").arg(kSelectionTableSize));
                continue;
            }
            marked.entries.append(scheduleEntryOf(row));
        }
        if (marked.entries.isEmpty()) {
            addProblem(out, QStringLiteral("No audio track is marked: nothing was added."));
            return out; // no day file is touched
        }
    }

    // The time slots of each date, all written in one locked rewrite of its day file.
    qint64 clockMs = plan.clockMs;
    for (const QDate& date : plan.dates) {
        observer.progress(++gauge, maximum);
        out.lastDate = date;
        // The selections are drawn before the lock is taken, so no random draw happens while the
        // tick is paused.
        QList<SelectionTable> selections;
        for (qsizetype t = 0; t < plan.times.size(); ++t) {
            if (plan.mode != WizardMode::MusicAuto) {
                selections.append(marked);
                continue;
            }
            QString why;
            selections.append(
                CALCrandom(pool, out.poolSeconds, plan.criteria.targetSeconds(), random, clockMs++, &why));
            if (!why.isEmpty())
                addProblem(out, QStringLiteral("A random selection ended early: %1.").arg(why));
        }
        int filledSlots = 0, tracks = 0, refusals = 0;
        try {
            rewriteUnderPause(installation.dayFilePath(date, kind), observer, [&](QList<ScheduleRecord>& records) {
                // The counters are reset whenever the edit starts, so they always describe the
                // records it last built.
                filledSlots = tracks = refusals = 0;
                for (qsizetype t = 0; t < plan.times.size(); ++t) {
                    const QTime time = plan.times[t];
                    const QString HH = ZEROfill(time.hour()), MM = ZEROfill(time.minute() + 100);
                    int added = 0;
                    for (const ScheduleRecord& entry : selections[t].entries) {
                        // A full program ends the slot; every later slot with entries then meets
                        // the same limit and adds one refusal each.
                        if (records.size() >= kMaxDayRecords) {
                            ++refusals;
                            break;
                        }
                        records.append(SETaTRACK(entry, HH, MM, plan.nextRule() == 1));
                        ++added;
                    }
                    tracks += added;
                    if (added > 0) ++filledSlots;
                }
                return tracks > 0;
            });
        } catch (const RecordFileError& e) {
            // A failed date adds nothing to the counts, and the loop goes on with the next date.
            out.failedDates.append(date);
            addProblem(out, QStringLiteral("Nothing was added to %1: %2")
                                .arg(installation.shortDate(date), QString::fromLocal8Bit(e.what())));
            continue;
        }
        // Reported after the rewrite has returned, so the tick is running again and the lock is
        // released when the messages appear.
        for (int i = 0; i < refusals; ++i)
            observer.refused(message(16));
        out.filledSlots += filledSlots;
        out.tracks += tracks;
        out.refusedSlots += refusals;
    }
    return out;
}

} // namespace veltra::wizard
