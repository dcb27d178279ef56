// Linking audio files to library rows: what a file gives a row (its length and its tag), and the
// insertion of files chosen in the hard-disk browser into the current row and, after New, into rows
// appended for the others. A row is written whole or not at all: everything is read from the file
// before the library is touched, and each write is one transaction.
//
// File names are kept exactly as they are on disk. (The recorder this follows stored them in lower
// case, which on a system whose file names tell case apart names no file at all.)
//
// Thread: the thread that owns the LibraryDatabase.
#pragma once

#include "common/library.h"
#include "recorder/import/filetitle.h"
#include "recorder/import/tagcodepage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace veltra::rec {

struct ImportContext {
    TagCodePage codePage = TagCodePage::greek();
    // The kind a track gets when its tag has no comment: the kind filter's remembered kind, else the kind
    // the kinds list stands on.
    QString fallbackKind;
    int currentYear = 0; // the year appended rows get before their tag is read
};

// What one file gives a row, read before anything is written.
struct FileReading {
    bool usable = false;
    QString reason; // why the file cannot be linked: no audio, cannot be decoded, a broken tag, a long path
    qint32 lengthMs = 0;
    TagReading tag;
};
FileReading readAudioFile(const QString& path, const TagCodePage& codePage);

// `base` linked to the file: `Filename` the path as given, the texts filled from the tag when the row
// has no title yet (fillFromTag), `Start` 0 and `End` the file's length.
LibraryRow linkedRow(LibraryRow base, const QString& path, const FileReading& reading,
                     const ImportContext& context);

struct SkippedFile {
    QString path;
    QString reason;
};

struct LinkResult {
    QList<qint32> keys; // the rows that were given audio, in the order of the files
    QList<SkippedFile> skipped;
    bool stopped = false; // a bad file ended the insertion ("There is a bad audio file!")
};

// The insertion from the hard-disk browser. With several files on a new track (`currentIsNew`) the
// current row takes the first and a row is appended for each further one; otherwise only the first file
// is linked, to the current row (or to a new row when there is none). A file that cannot be played is
// passed over for the next one; a file whose tag is broken ends the insertion (`stopped`), keeping the
// rows linked before it. `progress` is told (done, total) after each file. Throws LibraryError when the
// library cannot be written (the row of that moment is not written).
LinkResult linkFiles(LibraryDatabase& library, std::optional<LibraryRow> current, bool currentIsNew,
                     const QStringList& files, const ImportContext& context,
                     const std::function<void(int done, int total)>& progress = {});

} // namespace veltra::rec
