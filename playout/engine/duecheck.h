// Dead-air protection's look-ahead: the items due on the air in the next minutes (songs of the music
// window and of the zones about to begin, the commercials of the breaks about to load) are checked away
// from the tick: the file is there, a regular file, decodable with a sane format, and its cues lie inside
// it. A problem is known minutes before the item would have aired.
//
// Threads: submit() and takeProblems() on the engine's thread, never waiting on the disk; the checks run
// on the checker's own thread (ThreadedDueChecker) or inside submit() (InlineDueChecker, for the virtual
// clock, where the tick's own time does not count and the order of events must be reproducible).
#pragma once

#include <QList>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace veltra::engine {

struct DueItem {
    QString file;
    qint32 start = 0, end = 0; // cues, ms
    QString what;              // for the operator: "12:30 commercial Bakery Weekend"
    qint32 key = 0;            // the library's key, 0 when not known
};

struct DueProblem {
    DueItem item;
    QString reason;
};

// The check itself (any thread): an empty text when the item will play, else why it will not.
QString checkDueItem(const DueItem& item);

// checkDueItem with a memory of the files checked (by name, size, time of change and cues). One thread.
class DueResults {
  public:
    QString check(const DueItem& item);

  private:
    std::unordered_map<QString, QString> m_results;
};

class DueChecker {
  public:
    virtual ~DueChecker() = default;
    // Hands over the items of this minute (replacing any not yet checked).
    virtual void submit(QList<DueItem> items) = 0;
    // The problems found since the last call.
    virtual QList<DueProblem> takeProblems() = 0;
};

class InlineDueChecker final : public DueChecker {
  public:
    void submit(QList<DueItem> items) override;
    QList<DueProblem> takeProblems() override;

  private:
    DueResults m_results;
    QList<DueProblem> m_problems;
};

class ThreadedDueChecker final : public DueChecker {
  public:
    ThreadedDueChecker();
    ~ThreadedDueChecker() override;
    void submit(QList<DueItem> items) override;
    QList<DueProblem> takeProblems() override;

  private:
    void run();

    std::mutex m_mutex; // guards the lists and m_quit; held only to move lists in and out
    std::condition_variable m_wake;
    QList<DueItem> m_pending;
    QList<DueProblem> m_problems;
    bool m_quit = false;
    DueResults m_results; // the worker thread's
    std::thread m_thread;
};

} // namespace veltra::engine
