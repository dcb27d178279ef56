// The installation's error log: lines "YYYY-MM-DD HH:MM:SS.zzz text" appended to a text file (playout
// keeps the faults the operator was shown in "errors.log" of the installation folder).
//
// Appending never waits on the disk: the line goes into a queue that a worker thread of the log writes,
// in order, each line with one write() on a descriptor opened with O_APPEND and then fdatasync(), so a
// crash leaves whole lines only. A line that cannot be written (no folder, no rights, a full disk) stays
// queued and is tried again later; lines keep their order. At most `maxQueued` lines wait: beyond that the
// oldest are dropped and a line saying how many were lost is written in their place. The destructor
// writes what is queued (trying for a short while when the file cannot be written) before it returns.
//
// Thread: append() from any thread; the other members from the owner's thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace veltra {

class ErrorLog {
  public:
    // `retryMs`: the pause before a failed write is tried again; `drainMs`: how long the destructor
    // keeps trying when the file cannot be written; `maxQueued`: the most lines that wait.
    explicit ErrorLog(QString path, int retryMs = 1000, int drainMs = 2000, int maxQueued = 10000);
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    const QString& path() const { return m_path; }

    // Queues one line; line breaks inside the text become spaces. Any thread; never blocks on the disk.
    void append(const QDateTime& at, const QString& text);

    // The line as it is written, with its line end.
    static QByteArray line(const QDateTime& at, const QString& text);

    // Waits until every queued line is written or `timeoutMs` passed; true when none is left (tests,
    // and whoever wants the file complete at a known moment).
    bool flush(int timeoutMs);
    // Lines still waiting to be written.
    int pending() const;

  private:
    void run();
    bool writeLine(const QByteArray& line);

    const QString m_path;
    const int m_retryMs;
    const int m_drainMs;
    const int m_maxQueued;
    int m_fd = -1; // the worker's

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // lines queued, or stop
    std::condition_variable m_written; // the queue became empty
    std::deque<QByteArray> m_queue;    // guarded by m_mutex
    qint64 m_dropped = 0;              // guarded by m_mutex
    bool m_stop = false;               // guarded by m_mutex
    std::thread m_worker;
};

} // namespace veltra
