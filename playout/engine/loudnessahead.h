// The loudness of what is due on the air: the items of the next minutes (the same the dead-air
// look-ahead checks, and the jingles on the buttons) are looked up in the library's loudness table, and an
// item with no measurement, or one made on other cues or an older file, is measured before its turn and
// the result kept in the library for next time. The engine sets each item's gain from what was found when
// the item starts; an item not found by then plays as it is.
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
    // Answers the items (in their order) that need it; `found` gets each answer as it comes.
    void answer(const QList<LoudnessItem>& items, const std::function<void(const LoudnessFound&)>& found,
                const std::function<bool()>& stop = {});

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
};

class InlineLoudnessAhead final : public LoudnessAhead {
  public:
    InlineLoudnessAhead(LibraryOpener open, bool store) : m_results(std::move(open), store) {}
    void submit(QList<LoudnessItem> items) override;
    QList<LoudnessFound> take() override;

  private:
    LoudnessResults m_results;
    QList<LoudnessFound> m_found;
};

class ThreadedLoudnessAhead final : public LoudnessAhead {
  public:
    ThreadedLoudnessAhead(LibraryOpener open, bool store);
    ~ThreadedLoudnessAhead() override;
    void submit(QList<LoudnessItem> items) override;
    QList<LoudnessFound> take() override;

  private:
    void run();

    std::mutex m_mutex; // guards the lists and m_quit; held only to move lists in and out
    std::condition_variable m_wake;
    QList<LoudnessItem> m_pending;
    QList<LoudnessFound> m_found;
    bool m_quit = false;
    LoudnessResults m_results; // the worker thread's
    std::thread m_thread;
};

} // namespace veltra::engine
