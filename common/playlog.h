// The play-log writer: plays are handed over at the moment they start and written to a history-format
// file by a thread of the log's own, so that neither the library look-up nor the append with its sync to
// disk ever holds up the caller (the playout tick).
//
// Each play is looked up in the library and appended in the order it was handed over, as ADDtoHistory
// does it (a key without a row is logged with the texts the player knew, a failing look-up gives "***ERROR***"). When the file
// cannot be written (read-only or full disk, a folder in the file's place) the records are kept in memory,
// in order, and written when the file can take them again: retried about once a second and at each new
// play. The log says so once when writing starts to fail (why, and how many plays wait) and once when the
// kept plays are all written; the caller collects these reports on its own thread (takeReports).
//
// Threads: the owner's thread calls every method; none of them waits on the disk or the library except
// flush() and close(), which wait at most their timeout. The queue's lock is held only to push and pop,
// never during a look-up or a write. The look-up is made by the factory on the log's thread, at its first
// need: a database connection belongs to the thread that opened it.
#pragma once

#include "common/history.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace veltra {

class PlayLog {
  public:
    // The log of `path`. `lookup` is called on the log's thread to make its look-up; when it throws, each
    // play gets an "***ERROR***" record and the next play calls it again.
    PlayLog(QString path, LibraryLookupFactory lookup);
    // Closes with close(kExitWait) when close() was not called.
    ~PlayLog();
    PlayLog(const PlayLog&) = delete;
    PlayLog& operator=(const PlayLog&) = delete;

    static constexpr std::chrono::milliseconds kExitWait{10000};
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

    const QString& path() const;

    // Hands a play over: `at` is the moment of the play (date and time of one reading); `known`, the texts
    // the player knew, are logged when the library has no row of the key. Never waits on I/O. After
    // close() the play is dropped.
    void add(qint32 key, quint8 kind, const QDateTime& at, const PlayTexts& known = {});

    // Has every play handed over so far looked up and written, retrying the kept ones now, and waits at
    // most `timeout` for it. Returns the number of plays not in the file yet (0: all written).
    qint64 flush(std::chrono::milliseconds timeout);

    // Flushes as above and stops the log's thread; later plays are dropped. Returns the number of plays
    // that could not be written (lost). A thread still busy on a look-up or a write when the time is up
    // is left to end on its own.
    qint64 close(std::chrono::milliseconds timeout);
    bool closed() const;

    // The reports made since the last call, oldest first: one line of text each.
    std::vector<QString> takeReports();

    // A play whose texts, as handed over, were the library row's cut short (a program line holds 28
    // characters of a title and 18 of an artist or customer): the row's whole texts, found by the look-up.
    struct Completed {
        qint32 key;
        quint8 kind;
        QDateTime at;
        PlayTexts texts;
    };
    // Those found since the last call, in order of play.
    std::vector<Completed> takeCompleted();

    struct Shared;

  private:
    std::shared_ptr<Shared> m_shared; // shared with the log's thread, which may outlive a timed-out close
    std::thread m_thread;
    bool m_closed = false;
};

} // namespace veltra
