// The rehearsal of a day: the engine started as at program start at a moment of a date, on a virtual
// clock, run to an end time with the installation's library, day files and radio.ini as on air. Its play
// log goes to a file of its own (never history.kvr), its sound optionally to a WAV file; it changes no
// other file. One line per start on `out`: the virtual time, the kind, the key and the title; with a sound
// file, after them one line per start with the item's loudness as rendered and the gain it was given.
//
// Thread: the calling thread.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace veltra::playout {

struct RehearsalRequest {
    QString folder; // the installation folder
    QDate date;
    qint64 fromMs = 0; // time of day
    qint64 toMs = 0;   // time of day, after fromMs (86'400'000 = the end of the day)
    QString wav;       // empty: no sound file
    QString log;       // empty: rehearsal.kvr in the installation folder
    QString encode;    // empty: none; else the sound (--wav) encoded as the first stream of radio.ini sends it
};

// The request of a command line ("--rehearse YYYY-MM-DD --from HH:MM[:SS] --to HH:MM[:SS] [--wav FILE]
// [--log FILE] [--encode FILE]"), or an error message. Each option is given once, and no value starts
// with "-". "--stream" is refused: a rehearsal sends nothing anywhere; "--encode FILE" (with --wav) tests
// the stream's encoder on the rendered sound instead.
std::optional<RehearsalRequest> parseRehearsal(const QStringList& args, const QString& folder,
                                               QString* error);

// Why the request's outputs (its play log, the default one included, and its WAV file) may not be
// written, in one line, or an empty string: no file of the installation, an existing file only of the
// kind written, folders that exist, the two outputs different files.
QString checkRehearsalOutputs(const RehearsalRequest& request);

// Runs it; returns the exit status (0 done, 1 failed with a message on `err`: also when plays could
// not be written to its log). Faults found during the run are lines on `err`.
int rehearse(const RehearsalRequest& request, std::FILE* out, std::FILE* err);

} // namespace veltra::playout
