/*
 * Runs the processing command without a window. The options build one PipelineRequest that is
 * copied for each file, and runPipeline processes the file in place. When the working directory
 * holds a library, the rows naming the file are brought in line with it: with --keep the cues are
 * rewritten from the pipeline's beforeReplace callback, otherwise they are clamped into the new
 * length once the file is replaced. The rows are then measured again with measureTracks.
 * libraryFailed is shared across the files: once set, later files are no longer measured and the
 * exit code becomes 3.
 */
#include "recorder/app/processcommand.h"

#include "common/library.h"
#include "recorder/core/recordersettings.h"
#include "recorder/import/measure.h"
#include "recorder/processing/pipeline.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

namespace veltra::rec {

namespace {

const char* const kUsage =
    "usage: recorder --process FILE... [--keep START_MS END_MS] [--normalize] [--compress FORMAT]\n"
    "FORMAT: pcm16, ima-adpcm, ms-adpcm, ulaw, alaw, flac, vorbis, mp3:KBPS (32 ... 320)\n"
    "A file that is no PCM WAVE file is decompressed first and compressed again: with FORMAT when given,\n"
    "else in its own format (an MP3 at its own bitrate and with its ID3 tags, FLAC as FLAC, Ogg Vorbis\n"
    "at its quality). Each file keeps its undo copy (its name followed by \"~\").\n"
    "Started in the installation folder: every library row that names a processed file gets the cues the\n"
    "window gives it (0 and the new length after --keep, else held within the file) and the change mark.\n"
    "Exit status: 0 every file processed, 1 a file not processed (or a step of it failed), 2 wrong use,\n"
    "3 the library could not be opened or written.\n";

// Prints the reason and the whole usage text on standard error; 2 is the exit code for wrong use.
int usage(const char* why) {
    std::fprintf(stderr, "recorder: %s\n%s", why, kUsage);
    return 2;
}

// The rows of the library that name `file` (an absolute path), the names taken relative to the
// installation folder as every program takes them.
std::vector<LibraryRow> rowsNaming(LibraryDatabase& library, const QDir& installation, const QString& file) {
    // Both the absolute and the installation-relative form are searched, since a row may hold
    // either.
    const QString target = QDir::cleanPath(file);
    std::vector<qint32> keys;
    for (const QString& prefix : {target, installation.relativeFilePath(target)}) {
        const std::vector<qint32> found = library.keysWithPrefix(prefix, {QStringLiteral("Filename")});
        keys.insert(keys.end(), found.begin(), found.end());
    }
    // A row found through both prefixes remains once after sort and unique.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<LibraryRow> rows;
    for (LibraryRow& row : library.rowsOfKeys(keys)) {
        // A prefix also matches longer names, so searching for a.wav finds a.wav.bak too. Only
        // rows whose name, resolved against the installation, equals the file are kept. An empty
        // name is skipped, since it would resolve to the folder itself.
        if (!row.Filename.trimmed().isEmpty() &&
            QDir::cleanPath(installation.absoluteFilePath(row.Filename)) == target)
            rows.push_back(std::move(row));
    }
    return rows;
}

// Gives each row naming `file` cues within its new length (`reset`: 0 and the length, as after keep
// range) and the change mark, so that the refresh of the schedules carries them into the programs.
// Returns the number of rows changed; throws LibraryError.
int followInLibrary(LibraryDatabase& library, const QDir& installation, const QString& file, int64_t lengthMs,
                    bool reset) {
    int changed = 0;
    // All rows of the file are changed within one write transaction.
    library.writeTransaction([&] {
        for (LibraryRow row : rowsNaming(library, installation, file)) {
            // A length beyond the qint32 range is capped so the cues fit the row's fields.
            const qint32 length = qint32(std::min<int64_t>(lengthMs, INT32_MAX));
            // With a length of 180000 ms, a row with cues 5000 and 200000 gets 5000 and 180000
            // without reset, and 0 and 180000 with reset. End is clamped from Start upward, so it
            // never falls before Start.
            const qint32 start = reset ? 0 : std::clamp(row.Start, 0, length);
            const qint32 end = reset ? length : std::clamp(row.End, start, length);
            // A row whose cues already fit is neither written nor marked, and is not counted.
            if (start == row.Start && end == row.End) continue;
            row.Start = start;
            row.End = end;
            library.updateFields(row, {QStringLiteral("start"), QStringLiteral("end")});
            library.markChanged(row.Aa);
            ++changed;
        }
    });
    return changed;
}

} // namespace

int runProcessCommand(const QStringList& args) {
    QStringList files;
    PipelineRequest base;
    std::optional<CompressionFormat> format;
    // Options and files may come in any order; anything not starting with -- is a file.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--keep")) {
            // --keep needs two more arguments, so a --keep at the end or followed by only one
            // value fails here.
            if (i + 2 >= args.size()) return usage("--keep needs START_MS and END_MS");
            bool ok1 = false, ok2 = false;
            base.startMs = args.at(i + 1).toLongLong(&ok1);
            base.endMs = args.at(i + 2).toLongLong(&ok2);
            if (!ok1 || !ok2 || base.startMs < 0 || base.endMs < base.startMs)
                return usage("--keep needs 0 <= START_MS <= END_MS");
            base.keepRange = true;
            i += 2;
        } else if (a == QLatin1String("--normalize")) {
            base.normalize = true;
        } else if (a == QLatin1String("--compress")) {
            if (i + 1 >= args.size()) return usage("--compress needs a FORMAT");
            // The ++i consumes the format name so it is not taken as a file.
            format = CompressionFormat::fromName(args.at(++i));
            if (!format) return usage("unknown compression FORMAT");
            base.compress = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage("unknown option");
        } else {
            files.append(a);
        }
    }
    if (files.isEmpty()) return usage("no FILE");
    // Without --compress the format comes from the user's stored settings, or is a default
    // CompressionFormat when none is stored; base.compress stays false in that case.
    if (!format) {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"),
                        QStringLiteral("VELTRA"));
        format = CompressionFormat::fromRecord(readCompression(store));
        if (!format) format = CompressionFormat{};
    }
    base.format = *format;
    // No option changes these two for the command line.
    base.keepUndo = true;
    base.stopOnFailedStep = true;

    // The library of the installation, when there is one: its rows follow the files.
    const QDir installation = QDir::current();
    std::unique_ptr<LibraryDatabase> library;
    try {
        const LibraryLocation where = LibraryLocation::forInstallation(installation.path());
        // A library is opened only when there is one: a non-SQLite location is always opened, a
        // SQLite one only when its file exists. Without a library the files are still processed,
        // and no rows follow them.
        if (where.engine != LibraryLocation::Engine::Sqlite || QFileInfo::exists(where.sqliteFile))
            library = std::make_unique<LibraryDatabase>(where);
    } catch (const LibraryError& e) {
        // Nothing has been processed yet, so a library that cannot be opened stops the whole
        // command.
        std::fprintf(stderr, "recorder: %s\nNothing was processed.\n", e.what());
        return 3;
    }
    bool libraryFailed = false;

    int failures = 0;
    for (const QString& file : files) {
        // Each file gets its own copy of the request with its absolute path, which is also the
        // path the library rows are matched against.
        PipelineRequest req = base;
        req.track = QFileInfo(file).absoluteFilePath();
        const QByteArray shown = QDir::toNativeSeparators(file).toLocal8Bit();
        PipelineObserver obs;
        // Per-file state of the progress throttle below.
        int lastStage = -1, lastTenth = -1;
        obs.progress = [&](Stage stage, int percent) {
            // One line a file, rewritten at every tenth of a step.
            if (int(stage) == lastStage && percent / 10 == lastTenth) return;
            lastStage = int(stage);
            lastTenth = percent / 10;
            // The carriage return rewrites the same line; the newline written after runPipeline
            // ends it.
            std::fprintf(stderr, "\r%s: %-28s %3d%%", shown.constData(),
                         stageCaption(stage).toLocal8Bit().constData(), percent);
            std::fflush(stderr);
        };
        QStringList warnings;
        obs.warning = [&](const QString& text) { warnings.append(text); };
        int rowsChanged = 0;
        QString libraryError;
        // Only with --keep are the cues reset from inside the pipeline, with the length of the new
        // sound, before the file is replaced.
        if (library && req.keepRange) {
            // The cues become 0 and the new length before the new file takes the track's place.
            obs.beforeReplace = [&](int64_t lengthMs) {
                try {
                    rowsChanged = followInLibrary(*library, installation, req.track, lengthMs, true);
                    return true;
                } catch (const LibraryError& e) {
                    // The message is kept and false is handed back to the pipeline; the error is
                    // reported after runPipeline returns.
                    libraryError = QString::fromUtf8(e.what());
                    return false;
                }
            };
        }
        PipelineOutcome out = runPipeline(req, obs);
        // A library failure in the callback replaces the pipeline's own error text and leads to
        // exit code 3.
        if (!libraryError.isEmpty()) {
            out.error = QStringLiteral("the library could not be written: %1").arg(libraryError);
            libraryFailed = true;
        }
        std::fputs("\n", stderr);
        for (const QString& w : warnings)
            std::fprintf(stderr, "%s: %s\n", shown.constData(), w.toLocal8Bit().constData());
        // Any result other than Replaced counts as not processed: Aborted is shown as cancelled,
        // anything else with its error text. The library steps below are skipped for that file.
        if (out.result != PipelineOutcome::Replaced) {
            ++failures;
            std::fprintf(stderr, "%s: not processed: %s\n", shown.constData(),
                         out.result == PipelineOutcome::Aborted ? "cancelled"
                                                                : out.error.toLocal8Bit().constData());
            continue;
        }
        // Without --keep the cues are clamped into the length the outcome reports. A failure here
        // leaves the file processed, but it still counts as a failure and gives exit code 3.
        if (library && !req.keepRange) {
            // The cues stay within the new file (a compression may change its length by a few ms).
            try {
                rowsChanged = followInLibrary(*library, installation, req.track, out.lengthMs, false);
            } catch (const LibraryError& e) {
                ++failures;
                libraryFailed = true;
                std::fprintf(stderr, "%s: processed, but the library could not be written: %s\n",
                             shown.constData(), e.what());
            }
        }
        // The rows naming the file get the loudness of its new sound.
        int measured = 0;
        // Skipped once any library write has failed, for this file or an earlier one. A measuring
        // failure is only printed and changes neither the failure count nor the exit code.
        if (library && !libraryFailed) {
            try {
                std::vector<qint32> keys;
                // The rows are looked up again, after their cues were rewritten above.
                for (const LibraryRow& row : rowsNaming(*library, installation, req.track))
                    keys.push_back(row.Aa);
                const MeasureOutcome m = measureTracks(*library, keys);
                measured = m.measured;
                for (const QString& f : m.failures)
                    std::fprintf(stderr, "%s: loudness not measured: %s\n", shown.constData(),
                                 f.toLocal8Bit().constData());
            } catch (const LibraryError& e) {
                std::fprintf(stderr, "%s: loudness not measured: %s\n", shown.constData(), e.what());
            }
        }
        QStringList done;
        if (out.decompressed) done << QStringLiteral("decompressed");
        if (req.keepRange) done << QStringLiteral("range kept");
        if (out.normalized) done << QStringLiteral("normalized");
        // ownFormat separates compressing again in the file's own format from compressing with the
        // chosen FORMAT.
        if (out.compressed && out.ownFormat)
            done << QStringLiteral("compressed again in its own format");
        else if (out.compressed)
            done << QStringLiteral("compressed as %1").arg(req.format.name());
        if (done.isEmpty()) done << QStringLiteral("unchanged");
        // For example: song.mp3: decompressed, normalized, compressed again in its own format;
        // 183042 ms; undo copy kept.
        QString summary = QStringLiteral("%1: %2; %3 ms")
                              .arg(QString::fromLocal8Bit(shown), done.join(QStringLiteral(", ")))
                              .arg(out.lengthMs);
        if (out.undoKept) summary += QStringLiteral("; undo copy kept");
        if (!out.undoNote.isEmpty()) summary += QStringLiteral("; ") + out.undoNote;
        // rowsChanged comes from whichever of the two library paths ran for this file.
        if (library && rowsChanged > 0)
            summary += QStringLiteral("; library: %1 %2 given cues within the file and marked for the "
                                      "schedules' refresh")
                           .arg(rowsChanged)
                           .arg(rowsChanged == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
        if (measured > 0) summary += QStringLiteral("; loudness measured");
        std::printf("%s\n", summary.toLocal8Bit().constData());
    }
    // A library write failure gives 3 whatever the number of failed files.
    if (libraryFailed) return 3;
    return failures == 0 ? 0 : 1;
}

} // namespace veltra::rec
