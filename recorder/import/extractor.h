// The external CD extraction program: started from its command (the "audio extractor" setting) without a
// shell, as a program and its arguments, and not waited for; when the operator says the extraction is
// done, the first audio file in the program's folder is moved into the current row's file.
// Thread: the thread that owns the LibraryDatabase.
#pragma once

#include "common/library.h"
#include "recorder/import/importcore.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace veltra::rec {

// The program and its arguments of the setting: the whole setting when it names a file (a path with
// spaces, as the program chooser puts it), else words parted by spaces, a word with spaces in quotes
// (QProcess::splitCommand). Empty when the setting is empty.
QStringList extractorCommand(const QString& setting);

// Starts the program detached, with an argument list and no shell. False with the reason in `error`
// when the setting names no program or it cannot be started.
bool startExtractor(const QString& setting, QString* error = nullptr);

// The files the program left in its folder ("*.mp3" and "*.wav", any case), in name order.
QStringList extractedFiles(const QString& setting);

struct ExtractionResult {
    enum class State {
        Taken,  // the file was moved into the row's file and the row updated
        NoFile, // "I can't find audio track from external audio extractor"; the row is unchanged
        NoName, // the row had no file and none could be named (CreateFilename failed)
        Failed, // the file could not be moved or played; `reason` says why, the row is unchanged
    };
    State state = State::NoFile;
    QString reason;
    LibraryRow row; // the row as written (Taken)
};

// Takes the extraction into `row`: the file goes to the row's own file name when it names an existing
// file, otherwise to the name `createFilename` gives (empty: none). The first extracted file replaces
// the row's file in one step (a rename, or a copy to a temporary file beside it and a rename where the
// folders lie on different file systems), then the extracted file is removed; the row's cues are reset
// to the file's length. The row keeps its texts and its file name whatever the extracted format.
ExtractionResult takeExtraction(LibraryDatabase& library, const LibraryRow& row, const QString& setting,
                                const std::function<QString()>& createFilename);

} // namespace veltra::rec
