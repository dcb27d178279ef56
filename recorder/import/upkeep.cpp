/*
 * Does the upkeep on schedule files. scheduleFiles picks the files of the data folder by name.
 * deleteALL and updateALL walk those files and change each one only through a rewriteScheduleFile
 * callback that edits its record list in place. deleteALL removes the library rows first, then the
 * matching schedule entries, then, if asked, the audio files. updateALL reads the marked rows,
 * refreshes the entries in files of today or later, and clears the marks only when no file failed.
 * A file that fails is listed in the result and the other files are still done.
 */
#include "recorder/import/upkeep.h"

#include "common/schedulelock.h"
#include "common/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace veltra::rec {

namespace {

// The change mark: a title that starts with this character belongs to a track whose schedule
// entries still need refreshing.
const QChar kMark(31);

// Dot names and the lock file are rejected first. The choice then rests on the text after the last
// dot: no dot at all, a schedule extension, or a "tmp" whose stem has no dot of its own.
bool isScheduleName(const QString& name) {
    if (name.startsWith(QLatin1Char('.')) || name == QStringLiteral("schedule.lock")) return false;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return true;
    const QString ext = name.mid(dot + 1).toLower();
    if (ext == QStringLiteral("mus") || ext == QStringLiteral("spt") || ext == QStringLiteral("kvr"))
        return true;
    if (ext != QStringLiteral("tmp")) return false;
    // "undo.tmp" is one; "5S3S2026.mus.tmp" is the temporary file of a rewrite in progress or cut short.
    return !name.left(dot).contains(QLatin1Char('.'));
}

// The display line is built from the title without the mark, so a refreshed entry never carries
// it.
QString lineOf(const LibraryRow& row) {
    QString title = row.Title;
    if (title.startsWith(kMark)) title.remove(0, 1);
    return displayLine(title, row.Artist, row.Kind);
}

// The exception text is read in the local 8-bit encoding.
QString reasonOf(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// Hidden and system files are listed too, so a schedule file is found whatever its attributes;
// isScheduleName then drops the dot names.
QStringList scheduleFiles(const QString& dataFolder) {
    QStringList out;
    const QFileInfoList entries =
        QDir(dataFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& f : entries)
        if (isScheduleName(f.fileName())) out.append(f.absoluteFilePath());
    return out;
}

// Only the name part goes to the installation, so the folder in the path never affects the date.
QDate DCext(const Installation& installation, const QString& fileName, const QDate& today) {
    return installation.dateOfDayFileName(QFileInfo(fileName).fileName(), today);
}

DeleteResult deleteALL(LibraryDatabase& library, const Installation& installation, const QList<qint32>& keys,
                       bool deleteAudio, const UpkeepProgress& progress) {
    DeleteResult out;
    const QStringList files = scheduleFiles(installation.dataFolder());
    // Progress counts the keys as steps plus one step per schedule file. For example, 3 keys and 2
    // files give a total of 5, reported as 3 after the rows, then 4 and 5.
    const int total = int(keys.size() + files.size());
    int done = 0;

    // The rows first, together: either all of them go or none.
    QStringList audio;
    // A set, so a key given twice is looked up once. A key with no row is skipped.
    const QSet<qint32> noted(keys.begin(), keys.end());
    library.writeTransaction([&] {
        for (const qint32 key : noted) {
            const auto row = library.row(key);
            if (!row) continue;
            if (!row->Filename.isEmpty()) audio.append(row->Filename);
            if (library.remove(key)) ++out.rowsRemoved;
        }
    });
    done = int(keys.size());
    if (progress) progress(done, total);

    for (const QString& path : files) {
        try {
            int removed = 0;
            QStringList named;
            // The callback resets its counters on entry, so they hold only what its last call
            // removed. It returns whether anything was removed.
            rewriteScheduleFile(path, [&](QList<ScheduleRecord>& records) {
                removed = 0;
                named.clear();
                // The walk goes backwards, so removeAt(i) never shifts a record that is still to
                // be checked.
                for (qsizetype i = records.size() - 1; i >= 0; --i) {
                    if (!noted.contains(records[i].key)) continue;
                    named.append(records[i].file);
                    records.removeAt(i);
                    ++removed;
                }
                return removed > 0;
            });
            // Only a file that lost entries is reported, and the audio files its entries named
            // join the deletion list.
            if (removed > 0) {
                out.entriesRemoved += removed;
                out.filesRewritten.append(path);
                audio.append(named);
            }
        } catch (const std::exception& e) {
            // The failing file is recorded and the loop goes on; progress still advances for it.
            out.failures.append(reasonOf(e));
        }
        if (progress) progress(++done, total);
    }

    // This test comes before the deleting branch, so one schedule failure means every existing
    // named file is listed as kept, whether in use or not.
    if (deleteAudio && !audio.isEmpty() && !out.failures.isEmpty()) {
        // A schedule file that kept its entries may still play these files: none is deleted.
        audio.removeDuplicates();
        for (const QString& file : audio)
            if (!file.isEmpty() && QFileInfo::exists(file)) out.audioFilesKept.append(file);
    } else if (deleteAudio && !audio.isEmpty()) {
        // A file that another track still plays is never deleted with this one.
        QSet<QString> inUse;
        // The rows are read after the removal above, so inUse holds only the files of remaining
        // tracks.
        for (LibraryCursor c = library.rows(QStringLiteral("Filename")); !c.atEnd(); c.next())
            inUse.insert(c.row().Filename);
        audio.removeDuplicates();
        for (const QString& file : audio) {
            // Empty names and files already gone are skipped without a note.
            if (file.isEmpty() || !QFileInfo::exists(file)) continue;
            if (inUse.contains(file)) {
                out.audioFilesKept.append(file);
            } else if (QFile::remove(file)) {
                out.audioFilesDeleted.append(file);
            } else {
                out.failures.append(QStringLiteral("%1: cannot be deleted").arg(file));
            }
        }
    }
    return out;
}

UpdateResult updateALL(LibraryDatabase& library, const Installation& installation, const QDate& today,
                       const UpkeepProgress& progress) {
    UpdateResult out;
    // The marked tracks come first in the ordering by title; the walk stops at the first unmarked one.
    QHash<qint32, LibraryRow> marked;
    // Marked rows are keyed by Aa, the key that schedule records are matched on below.
    for (LibraryCursor c = library.rows(QStringLiteral("Title")); !c.atEnd(); c.next()) {
        if (!c.row().Title.startsWith(kMark)) break;
        marked.insert(c.row().Aa, c.row());
    }
    out.marked = int(marked.size());

    const QStringList files = scheduleFiles(installation.dataFolder());
    int done = 0;
    for (const QString& path : files) {
        // With no marked track, no file is opened. A name with no date gives today and is
        // refreshed. A past date is skipped but still counts for progress.
        if (!marked.isEmpty() && DCext(installation, path, today) >= today) {
            try {
                int refreshed = 0;
                rewriteScheduleFile(path, [&](QList<ScheduleRecord>& records) {
                    refreshed = 0;
                    for (ScheduleRecord& r : records) {
                        const auto it = marked.constFind(r.key);
                        if (it == marked.constEnd()) continue;
                        // The fresh record starts as a copy, so fields other than file, cues and
                        // line are kept. File and line are cut to what a record can hold.
                        ScheduleRecord fresh = r;
                        fresh.file = it->Filename.left(kScheduleFileCapacity);
                        fresh.start = it->Start;
                        fresh.end = it->End;
                        fresh.line = lineOf(*it).left(kScheduleLineCapacity);
                        // An entry that is already equal is not counted, so a file whose entries
                        // all match makes the callback return false.
                        if (fresh == r) continue;
                        r = fresh;
                        ++refreshed;
                    }
                    return refreshed > 0;
                });
                if (refreshed > 0) {
                    out.entriesRefreshed += refreshed;
                    out.filesRewritten.append(path);
                }
            } catch (const std::exception& e) {
                out.failures.append(reasonOf(e));
            }
        }
        if (progress) progress(++done, int(files.size()));
    }

    // Any failure returns here with marksRemoved false, so the marks stay and the next Exit tries
    // every file again.
    if (!out.failures.isEmpty()) return out;
    library.writeTransaction([&] {
        // row is a copy. After the reread it is replaced by the current row, and only its first
        // character, the mark, is removed before the update.
        for (LibraryRow row : marked) {
            // Read again: the row may have been edited since the walk.
            const auto now = library.row(row.Aa);
            if (!now || !now->Title.startsWith(kMark)) continue;
            row = *now;
            row.Title.remove(0, 1);
            library.update(row);
        }
    });
    // Also set when nothing was marked.
    out.marksRemoved = true;
    return out;
}

} // namespace veltra::rec
