// The loudness of what is due on the air: the items of the next minutes (the same the dead-air
// look-ahead checks, and the jingles on the buttons) are looked up in the library's loudness table, and an
// item with no measurement, or one made on other cues or an older file, is measured before its turn and
// the result kept in the library for next time. The engine sets each item's gain from what was found when
// the item starts; an item not found by then plays as it is. The figures already in the library are
// looked up first, all in one go, and handed over before any measuring begins: at the program's start the
// engine waits for that look-up (a bounded wait) so that the first items start at their level.
//
// Threads: submit() and take() on the engine's thread, never waiting on the disk or the database; the
// look-ups and measurements run on the look-ahead's own thread (ThreadedLoudnessAhead, on air) or inside
// submit() (InlineLoudnessAhead, on the virtual clock, so that a rehearsal is reproducible).
#pragma once

#include "common/loudness.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace veltra {
class LibraryDatabase;
}

namespace veltra::engine {

struct LoudnessItem {
    qint32 key = 0; // the library's key (Aa); 0: no track of the library
    QString file;
};

struct LoudnessFound {
    qint32 key = 0;
    QString file; // the file measured
    LoudnessFigures figures;
};

// Opens the library on the thread that calls it (each thread its own connection); throws LibraryError.
using LibraryOpener = std::function<std::unique_ptr<LibraryDatabase>()>;

// The look-up itself, one thread: remembers what it answered so that an item that comes round every
// minute is looked up again only when its file changed, or after kAnswerKeptMs (the recorder may have
// measured it anew meanwhile, on new cues). `store`: measurements are written to the library
// (false for a rehearsal, which changes no file of the installation).
class LoudnessResults {
  public:
    LoudnessResults(LibraryOpener open, bool store);
    ~LoudnessResults();
    // Answers the items that need it: first what the library holds for them (in one look-up), then the
    // measurements still to make, in the items' order; `found` gets each answer as it comes. `lookedUp` is
    // called once, after the stored figures were handed over (and before any measuring), with what kept
    // the library from answering (empty when it answered). `stop` is asked between the measurements;
    // `quit` ends a measurement under way (nothing of it is kept).
    void answer(const QList<LoudnessItem>& items, const std::function<void(const LoudnessFound&)>& found,
                const std::function<bool()>& stop = {},
                const std::function<void(const QString& problem)>& lookedUp = {},
                const std::atomic<bool>* quit = nullptr);

  private:
    LibraryOpener m_open;
    bool m_store;
    std::unique_ptr<LibraryDatabase> m_library;
    // Key, file, size and time of change of the items answered, with when (steady clock, ms).
    QHash<QString, qint64> m_answered;

  public:
    static constexpr qint64 kAnswerKeptMs = 30 * 60000;
};

class LoudnessAhead {
  public:
    virtual ~LoudnessAhead() = default;
    // Hands over the items due (replacing any not yet looked at), the soonest first.
    virtual void submit(QList<LoudnessItem> items) = 0;
    // What was found since the last call.
    virtual QList<LoudnessFound> take() = 0;
    // Waits, at most `bound`, until the items submitted last have been looked up in the library (the
    // figures it holds handed over; measurements still to make are not waited for). Returns what kept the
    // look-up from ending: empty when it ended and the library answered.
    virtual QString awaitLookUp(std::chrono::milliseconds bound) = 0;
};

class InlineLoudnessAhead final : public LoudnessAhead {
  public:
    InlineLoudnessAhead(LibraryOpener open, bool store) : m_results(std::move(open), store) {}
    void submit(QList<LoudnessItem> items) override;
    QList<LoudnessFound> take() override;
    QString awaitLookUp(std::chrono::milliseconds) override { return m_problem; }

  private:
    LoudnessResults m_results;
    QList<LoudnessFound> m_found;
    QString m_problem; // of the last submit
};

class ThreadedLoudnessAhead final : public LoudnessAhead {
  public:
    ThreadedLoudnessAhead(LibraryOpener open, bool store);
    ~ThreadedLoudnessAhead() override;
    void submit(QList<LoudnessItem> items) override;
    QList<LoudnessFound> take() override;
    QString awaitLookUp(std::chrono::milliseconds bound) override;

  private:
    void run();

    std::mutex m_mutex; // guards the lists, the rounds and m_quit; held only to move lists in and out
    std::condition_variable m_wake, m_lookedUp;
    QList<LoudnessItem> m_pending;
    QList<LoudnessFound> m_found;
    quint64 m_submitted = 0;  // rounds submitted
    quint64 m_lookedUpTo = 0; // the last round whose look-up ended
    QString m_lookUpProblem;  // what that look-up met
    std::atomic<bool> m_quit{false};
    LoudnessResults m_results; // the worker thread's
    std::thread m_thread;
};

} // namespace veltra::engine
