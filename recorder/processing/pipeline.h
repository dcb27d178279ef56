// The processing pipeline `NORsplit`: keeps a range, normalizes and compresses a track's file in place,
// through the working files of its folder ("converted.~", "splited.~", "normalized.~", "final.~"), with
// the one-level undo copy (the file's name followed by "~").
//
// Safety: every step writes a new working file; the track's file is replaced only at the end, by one
// rename of a complete, flushed and playable "final.~" over it, so a crash, a kill or Cancel at any moment
// leaves the track's file whole (the old or the new one). The undo copy is made as a second name of the
// old file before that rename. Leftover working files are deleted when the pipeline next runs in the
// folder. Two pipelines never run in one folder at once (a lock on the folder).
// Thread: any (a worker); the observer's functions are called on that thread.
#pragma once

#include "recorder/processing/audiosteps.h"

#include <QString>
#include <atomic>
#include <functional>

namespace veltra::rec {

// The working files and the undo name.
QString folderOf(const QString& trackPath); // up to and including the last "/" (empty without one)
QString undoNameOf(const QString& trackPath);
inline const char* const kWorkingFiles[] = {"converted.~", "splited.~", "normalized.~", "final.~"};

struct PipelineRequest {
    QString track;
    bool normalize = false;
    bool keepRange = false;
    bool compress = false;
    int64_t startMs = 0, endMs = 0; // the working cues (keep range)
    CompressionFormat format;
    bool keepUndo = true; // "Cancel function is enabled"
    // A step that fails (not done, with a reason) ends the pipeline as Failed, the track's file untouched,
    // instead of going on without that step as the window does (the command line: a failure is a failure).
    bool stopOnFailedStep = false;
};

enum class Stage { Decompressing, SearchingPeak, KeepingRange, Normalizing, Compressing, Replacing };
// The caption of a stage's progress dialog ("Decompressing audio track", "Searching peak", ...).
QString stageCaption(Stage stage);

struct PipelineObserver {
    // Cancel of the running step's dialog; the pipeline clears it when a step starts.
    std::atomic<bool>* cancel = nullptr;
    std::function<void(Stage stage, int percent)> progress;
    // A step could not start or failed; the pipeline goes on where the rules say so (shown to the operator).
    std::function<void(const QString& error)> warning;
    // Called with the new file's length just before it replaces the track's file, when keep range was on:
    // the cues are stored then (0 and the new length lie within both the old and the new file). False
    // stops the pipeline; the track's file stays.
    std::function<bool(int64_t newLengthMs)> beforeReplace;
};

struct PipelineOutcome {
    enum Result { Replaced, Aborted, Failed };
    Result result = Failed;
    QString error;        // Failed: why
    int64_t lengthMs = 0; // Replaced: the new file's length
    bool decompressed = false, normalized = false, compressed = false, undoKept = false;
    bool ownFormat = false; // compressed: in the track's own format (no compression was asked for)
    // keepUndo asked and no undo copy of this run kept: why ("an older undo copy stays", or the reason
    // none could be kept); empty otherwise.
    QString undoNote;
};

PipelineOutcome runPipeline(const PipelineRequest& request, const PipelineObserver& observer);

// Undo: the undo copy becomes the track's file again (one rename); false (nothing changed) when there
// is no undo copy.
bool undoProcessing(const QString& track, QString* why = nullptr);
bool hasUndoCopy(const QString& track);

} // namespace veltra::rec
