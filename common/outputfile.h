// The files the programs are told to write on their command lines (the rehearsal's play log and sound,
// the history export and PDF report, a picture of a window), checked before anything is written.
//
// An output never replaces a file of the installation: radio.ini with its lock and temporary files,
// history.kvr, the print work files logo.tmp and print.tmp, the pictures radio.ini names, and nothing
// inside the folders data/ (day files, backup, undo, copy and wizard files), db/ (the library database
// with its -wal, -shm and journal files) and images/. Paths are compared once every symbolic link, "." and
// ".." is resolved, and an existing output is compared by device and inode, so a link of any kind to such
// a file is refused as well. An existing output must be a regular file that already holds the kind of
// file the option writes (or be empty); its folder must exist (no folder is created); two outputs of one
// run never name the same file. Refusals are one line that names the option and the path.
//
// The check comes before the write; a file swapped in between the two is not seen.
//
// Thread: any.
#pragma once

#include "common/installation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace veltra {

struct OutputKind {
    QString name; // for messages: "a WAVE file", "a PDF"
    // Whether the regular, non-empty file at `path` holds this kind of file.
    std::function<bool(const QString& path)> holds;
};

// Whole 172-byte history records (kind 0…2, dates that are numbers, texts within their lengths).
OutputKind historyLogOutput();
OutputKind waveOutput();    // RIFF/WAVE
OutputKind pdfOutput();     // "%PDF-"
OutputKind pictureOutput(); // PNG, JPEG, BMP, GIF, TIFF

struct OutputFile {
    QString option; // as the operator typed it: "--out", "--log", "--wav"
    QString path;   // as given, relative to the working folder; empty: no such output
    OutputKind kind;
};

// A file beyond the installation's own that a run must not replace either (the audio files it plays).
struct GuardedFile {
    QString shown; // for messages: "the audio file /music/1.wav"
    QString path;  // relative to the installation folder, or absolute
};

// Why the output may not be written (one line), or an empty string when it may.
QString checkOutputFile(const Installation& installation, const OutputFile& output,
                        const QList<GuardedFile>& alsoGuarded = {});
// The same for every output of one run, and no two of them the same file.
QString checkOutputFiles(const Installation& installation, const QList<OutputFile>& outputs,
                         const QList<GuardedFile>& alsoGuarded = {});

// At most `max` bytes from the start of a regular file, read without waiting on a FIFO or a device;
// nothing when it cannot be read.
std::optional<QByteArray> readFileStart(const QString& path, qint64 max);

} // namespace veltra
