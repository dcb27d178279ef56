// The whole titles and names of the tracks a status page lists: a program line holds 28 characters of a
// title and 18 of an artist or customer, the library row the whole texts. The page asks for the texts of
// a key and gets at once what is known; a key not known yet (or known for longer than the keep time) is
// looked up in the library by a thread of the cache's own, with a connection of its own, and the line's
// texts are shown meanwhile.
//
// Threads: complete() may be called from any thread (the engine's, taking the page's snapshot) and never
// waits on the library: its lock is held only to read and change the table, never during a look-up.
// The look-up is made by the factory on the cache's thread, at its first need.
#pragma once

#include "common/history.h"

#include <chrono>
#include <memory>
#include <thread>

namespace veltra::web {

class WholeNames {
  public:
    static constexpr std::chrono::minutes kKeep{10};

    explicit WholeNames(LibraryLookupFactory lookup, std::chrono::milliseconds keep = kKeep);
    // Stops the thread; a look-up still running after a few seconds is left to end on its own.
    ~WholeNames();
    WholeNames(const WholeNames&) = delete;
    WholeNames& operator=(const WholeNames&) = delete;

    // The texts to show for a line's track `key` whose line holds `line`: each of the row's texts that
    // completes the line's (longer, and the line's is its beginning), else the line's own (a key without
    // a row, a row renamed since the line was written, a library that fails). Never waits.
    PlayTexts complete(qint32 key, const PlayTexts& line);

    // Waits at most `timeout` until every key asked for so far has been looked up; true when it has
    // (for tests and tools).
    bool settle(std::chrono::milliseconds timeout);

    struct Shared;

  private:
    std::shared_ptr<Shared> m_shared; // shared with the thread, which may outlive a timed-out stop
    std::thread m_thread;
};

} // namespace veltra::web
