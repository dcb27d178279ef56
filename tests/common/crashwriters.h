// The writers of the crash-safety test: each writes one file that matters of an installation folder
// through the functions the programs use, in numbered steps whose contents can be checked afterwards.
// Step n of every writer leaves the file in a state that carries n:
//   history        one play appended by ADDtoHistory: record n has key n, title "play n"
//   history-batch  plays n, n+1, ... appended together by appendRecords (as the play log's thread does)
//   playlog        plays n, n+1, ... handed to a PlayLog and flushed
//   day-append     one track appended by ADDaTRACK: record n has key n, start n, line "track n"
//   day-rewrite    the whole day file rewritten by writeDayFile: dayLength(n) records, record i has key i,
//                  start n
//   settings       one update of radio.ini: every key of settingsKeys() = n, the rest of the file untouched
//   library        one write transaction: row n appended (Year n), row n-1 updated (Start n-1), row
//                  n-kLibraryWindow deleted, the counter row set to Year n and the sum of the kept years
// The helper program crashwriter runs one of them in a loop; the test kills it and checks the file.
//
// Thread: one writer per thread.
#pragma once

#include "common/history.h"
#include "common/installation.h"
#include "common/schedule.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#if __has_include("common/playlog.h")
#define VELTRA_CRASH_PLAYLOG 1
#endif

namespace veltra::test::crash {

class Writer {
  public:
    virtual ~Writer() = default;
    // Makes step `first` (and, for the batch writers, the steps after it) and returns the number of the
    // next step. Throws when the step cannot be written.
    virtual qint64 write(qint64 first) = 0;
};

// The writer of `kind` over the installation `folder`; nothing for an unknown kind.
std::unique_ptr<Writer> makeWriter(const QString& kind, const QString& folder);
QStringList writerKinds();

// How many steps one write of a batch writer makes when it starts at `first` (1 for the others).
int batchSize(const QString& kind, qint64 first);

// The installation the writers work on and the paths of their files.
Installation installation(const QString& folder);
QString historyPath(const QString& folder);
QString dayPath(const QString& folder);
QString iniPath(const QString& folder);
QString libraryPath(const QString& folder);

// The contents of each step.
HistoryRecord historyRecordFor(qint64 n); // as ADDtoHistory writes it
ScheduleRecord dayRecordFor(qint64 n);    // the appended track of step n
int dayLength(qint64 n);                  // records of the rewritten day file of step n
QByteArray settingsText(qint64 n);        // radio.ini after step n, byte for byte
QStringList settingsKeys();               // "section/key" of the keys one update writes
inline constexpr int kLibraryWindow = 12; // rows kept besides the counter row
inline const QString kCounterTitle = QStringLiteral("counter");

} // namespace veltra::test::crash
