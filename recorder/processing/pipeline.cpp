/*
 * Runs the processing of one track under an exclusive lock on its folder, then rolls it back on
 * request. Each stage reads a fixed working name and leaves its result under the next one
 * (converted.~, splited.~, normalized.~, final.~), either by writing a new file or, when the stage
 * is skipped or fails, by renaming its input. The next stage therefore always finds its input
 * under a known name. At the end, final.~ is probed, the undo name gets the old file, and one
 * rename puts final.~ over the track. undoProcessing renames the undo copy back over the track.
 */
#include "recorder/processing/pipeline.h"

#include "audio/decoder.h"
#include "recorder/processing/keptformat.h"
#include "recorder/processing/systemcalls.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::rec {

namespace {

// Errors from unlink are ignored, because it is also called on names that may not exist.
void removeFile(const QString& path) {
    ::unlink(local(path).c_str());
}

bool renameFile(const QString& from, const QString& to) {
    return ::rename(local(from).c_str(), local(to).c_str()) == 0;
}

// Compares device and inode, so two hard links to one file count as the same file; false when
// either stat fails.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    return ::stat(local(a).c_str(), &sa) == 0 && ::stat(local(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Uses lstat, so a dangling symbolic link or a directory also counts as present.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(local(path).c_str(), &st) == 0;
}

// An exclusive lock on the track's folder for the time of one pipeline.
class FolderLock {
  public:
    // A track path without a slash gives an empty folder, so the current directory "." is locked;
    // LOCK_NB makes a held lock fail at once instead of waiting.
    explicit FolderLock(const QString& folder) {
        m_fd = ::open(local(folder.isEmpty() ? QStringLiteral(".") : folder).c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            // -2 means another holder has the lock, apart from -1 (no descriptor); if open itself
            // fails, m_fd is negative but not -2, so busy() reports false.
            m_fd = -2;
        }
    }
    ~FolderLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool busy() const { return m_fd == -2; }

  private:
    int m_fd = -1;
};

} // namespace

// For example, "/rec/a.wav" gives "/rec/" and "a.wav" gives "", so the working names become
// relative to the current directory.
QString folderOf(const QString& trackPath) {
    const int slash = trackPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : trackPath.left(slash + 1);
}

QString undoNameOf(const QString& trackPath) {
    return trackPath + QLatin1Char('~');
}

bool hasUndoCopy(const QString& track) {
    return QFileInfo(undoNameOf(track)).isFile();
}

QString stageCaption(Stage stage) {
    switch (stage) {
    case Stage::Decompressing:
        return QStringLiteral("Decompressing audio track");
    case Stage::SearchingPeak:
        return QStringLiteral("Searching peak");
    case Stage::KeepingRange:
        return QStringLiteral("Keeping the selected range");
    case Stage::Normalizing:
        return QStringLiteral("Normalize in progress");
    case Stage::Compressing:
        return QStringLiteral("Compressing audio track");
    case Stage::Replacing:
        return QStringLiteral("Replacing audio track");
    }
    return {};
}

PipelineOutcome runPipeline(const PipelineRequest& req, const PipelineObserver& obs) {
    // The result starts as Failed, so every early return that only sets error reports a failure.
    PipelineOutcome outcome;
    const QString folder = folderOf(req.track);
    FolderLock lock(folder);
    if (lock.busy()) {
        outcome.error = QStringLiteral("another recorder is processing a file in %1").arg(folder);
        return outcome;
    }
    // These names are shared by every track of the folder, so the lock must already be held before
    // they are used or deleted.
    const QString converted = folder + QLatin1String("converted.~");
    const QString splited = folder + QLatin1String("splited.~");
    const QString normalized = folder + QLatin1String("normalized.~");
    const QString final = folder + QLatin1String("final.~");
    auto cleanUp = [&] {
        for (const char* name : kWorkingFiles)
            removeFile(folder + QLatin1String(name));
    };
    auto warn = [&](const QString& text) {
        if (obs.warning && !text.isEmpty()) obs.warning(text);
    };
    // A step not done with a reason: warned about and gone on without, or, with stopOnFailedStep, the end
    // of the pipeline (true; the track's file untouched).
    auto stepFailed = [&](const QString& error) {
        // An empty reason means the step simply did not run; it is skipped without a warning.
        if (error.isEmpty()) return false;
        if (!req.stopOnFailedStep) {
            warn(error);
            return false;
        }
        outcome.error = error;
        cleanUp();
        return true;
    };
    auto control = [&](Stage stage) {
        // The flag is cleared before each step, so a Cancel meant for an earlier step does not
        // abort this one; progress is reset to 0 for the new stage.
        if (obs.cancel) obs.cancel->store(false);
        StepControl c;
        c.cancel = obs.cancel;
        if (obs.progress) {
            obs.progress(stage, 0);
            c.gauge = [&obs, stage](int percent) { obs.progress(stage, percent); };
        }
        return c;
    };

    // 1. The leftovers of an earlier run go.
    cleanUp();
    if (!QFileInfo(req.track).isFile()) {
        outcome.error = QStringLiteral("%1 does not exist").arg(req.track);
        return outcome;
    }
    bool compress = req.compress;
    // 2, 3. A file that is no PCM WAVE file the steps work on as it is (integer or float samples) is
    // decompressed first and compressed again at the end: in its own format, at its own rate and
    // channels, when no compression was asked for; otherwise in the format asked for.
    std::optional<KeptFormat> own;
    const bool workingPcm = isWorkingPcm(req.track);
    if (!workingPcm) own = keptFormatOf(req.track);
    // keepOwn needs both: no compression asked for and a format that keptFormatOf recognises;
    // otherwise the decompression uses a default PcmTarget.
    const bool keepOwn = !req.compress && own.has_value();
    const bool mpegTrack = own && own->kind == KeptFormat::Mp3;
    if (!workingPcm) {
        PcmTarget target;
        if (keepOwn) target = PcmTarget{own->rate, own->channels, own->workBits};
        const StepOutcome s = decompressFile(req.track, converted, control(Stage::Decompressing), target);
        if (s.result == StepResult::Aborted) {
            outcome.result = PipelineOutcome::Aborted;
            return outcome;
        }
        if (s.result == StepResult::Done) {
            outcome.decompressed = true;
            // A decompressed file is always compressed again at step 9.
            compress = true;
        } else {
            if (stepFailed(s.error)) return outcome;
            // The partial output is removed, so step 4 links the original file and the later steps
            // work on it as it is.
            removeFile(converted);
        }
    }
    // 4. Otherwise converted.~ is the track's file under a second name (nothing ever writes into it).
    if (!outcome.decompressed) {
        // A hard link avoids a copy; when linking fails (for example across file systems), the
        // whole file is copied instead.
        if (::link(local(req.track).c_str(), local(converted).c_str()) != 0) {
            QString why;
            if (!copyWholeFile(req.track, converted, &why)) {
                outcome.error = why;
                return outcome;
            }
        }
    }
    // 5. The peak search; an aborted search only means no normalizing.
    PeakOutcome peak;
    if (req.normalize) {
        peak = searchPeak(converted, control(Stage::SearchingPeak));
        // An aborted search leaves peak.result Aborted, which only skips the normalizing at step 7
        // without a warning.
        if (peak.result == StepResult::NotDone && stepFailed(peak.error)) return outcome;
    }
    // 6. Keep range, or converted.~ goes on as splited.~.
    if (req.keepRange) {
        const StepOutcome s =
            keepRangeOfFile(converted, splited, req.startMs, req.endMs, control(Stage::KeepingRange));
        if (s.result == StepResult::Aborted) {
            outcome.result = PipelineOutcome::Aborted;
            return outcome;
        }
        // A failed keep range ends the pipeline whatever stopOnFailedStep says; the leftovers are
        // removed by cleanUp at the next run.
        if (s.result != StepResult::Done) {
            outcome.error = s.error;
            return outcome;
        }
        removeFile(converted);
    } else if (!renameFile(converted, splited)) {
        outcome.error = QStringLiteral("cannot rename %1: %2").arg(converted, errnoText());
        return outcome;
    }
    // 7, 8. Normalize with the gain found.
    removeFile(normalized);
    // Normalizing runs only with a peak search that was Done.
    if (req.normalize && peak.result == StepResult::Done) {
        const StepOutcome s = normalizeFile(splited, normalized, peak.gain, control(Stage::Normalizing));
        if (s.result == StepResult::Aborted) {
            outcome.result = PipelineOutcome::Aborted;
            return outcome;
        }
        if (s.result == StepResult::Done) {
            outcome.normalized = true;
            removeFile(splited);
        } else {
            if (stepFailed(s.error)) return outcome;
            removeFile(normalized);
        }
    }
    // Without a normalized file, splited.~ is renamed, so normalized.~ always holds the current
    // result.
    if (!outcome.normalized && !renameFile(splited, normalized)) {
        outcome.error = QStringLiteral("cannot rename %1: %2").arg(splited, errnoText());
        return outcome;
    }
    // 9, 10. Compress; an aborted or failed compression keeps the uncompressed result.
    if (compress) {
        // The track's path is passed so its format or tags can be carried over; compressFile gets
        // it only for an MPEG track, otherwise an empty string.
        const StepOutcome s =
            keepOwn ? recompressFile(normalized, final, *own, req.track, control(Stage::Compressing))
                    : compressFile(normalized, final, req.format, control(Stage::Compressing),
                                   mpegTrack ? req.track : QString());
        if (s.result == StepResult::Done) {
            outcome.compressed = true;
            outcome.ownFormat = keepOwn;
            removeFile(normalized);
        } else {
            if (stepFailed(s.error)) return outcome;
            removeFile(final);
        }
    }
    if (!outcome.compressed && !renameFile(normalized, final)) {
        outcome.error = QStringLiteral("cannot rename %1: %2").arg(normalized, errnoText());
        return outcome;
    }
    // The result must play before it takes the track's place.
    if (obs.progress) obs.progress(Stage::Replacing, 0);
    std::string why;
    // The result is probed before anything touches the track or its undo name; an unplayable
    // result leaves both as they were.
    const audio::FileInfo info = audio::probeFile(local(final), &why);
    if (!info.usable()) {
        outcome.error =
            QStringLiteral("the processed file does not play: %1").arg(QString::fromStdString(why));
        cleanUp();
        return outcome;
    }
    outcome.lengthMs = info.lengthMs();
    // Runs only with keep range, after the length is known; false leaves the track untouched.
    if (req.keepRange && obs.beforeReplace && !obs.beforeReplace(outcome.lengthMs)) {
        outcome.error = QStringLiteral("the cues could not be stored");
        cleanUp();
        return outcome;
    }
    // 11, 12. The undo copy is a second name of the old file (an older copy stays); then one rename puts
    // the new file in place.
    const bool unchanged = sameFile(final, req.track);
    const QString undo = undoNameOf(req.track);
    // An existing entry at the undo name is never overwritten; the note tells whether it is an
    // older copy or something else.
    if (req.keepUndo && exists(undo)) {
        outcome.undoNote = QFileInfo(undo).isFile()
                               ? QStringLiteral("an older undo copy stays")
                               : QStringLiteral("no undo copy: %1 is in the way").arg(undo);
    } else if (req.keepUndo) {
        QString copyWhy;
        // When final.~ is the track itself, a copy is made instead of a link.
        if (!unchanged && ::link(local(req.track).c_str(), local(undo).c_str()) == 0) {
            outcome.undoKept = true;
        } else {
            const QString temporary = undo + QLatin1String(".tmp");
            // The copy is written under ".tmp" and then renamed, so the undo name only ever
            // appears complete.
            if (copyWholeFile(req.track, temporary, &copyWhy) && renameFile(temporary, undo)) {
                outcome.undoKept = true;
            } else {
                // copyWhy stays empty when the copy succeeded but the rename failed, so the
                // rename's errno is reported.
                if (copyWhy.isEmpty()) copyWhy = errnoText();
                removeFile(temporary);
            }
        }
        if (!outcome.undoKept) outcome.undoNote = QStringLiteral("no undo copy could be kept: %1").arg(copyWhy);
    }
    if (unchanged) {
        // The track already holds the result; only the extra name goes.
        removeFile(final);
    } else if (!renameFile(final, req.track)) {
        outcome.error = QStringLiteral("cannot replace %1: %2").arg(req.track, errnoText());
        cleanUp();
        return outcome;
    }
    syncFolder(folder);
    // 13. The working files go.
    cleanUp();
    if (obs.progress) obs.progress(Stage::Replacing, 100);
    outcome.result = PipelineOutcome::Replaced;
    return outcome;
}

bool undoProcessing(const QString& track, QString* why) {
    const QString undo = undoNameOf(track);
    if (!QFileInfo(undo).isFile()) {
        if (why) *why = QStringLiteral("there is no undo copy of %1").arg(track);
        return false;
    }
    // Both names refer to one file, and renaming a file onto another link of itself changes
    // nothing, so the undo name is removed instead.
    if (sameFile(undo, track)) {
        removeFile(undo);
        return true;
    }
    // The undo copy replaces the track in one rename, so the track is either the old file or the
    // new one.
    if (!renameFile(undo, track)) {
        if (why) *why = QStringLiteral("cannot restore %1: %2").arg(track, errnoText());
        return false;
    }
    syncFolder(folderOf(track));
    return true;
}

} // namespace veltra::rec
