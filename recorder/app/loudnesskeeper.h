// The recorder window's loudness keeper: a thread of its own, with its own connection to the library,
// that measures the tracks the window names (imported, recorded, processed, their cues or file changed)
// whose stored measurement no longer holds, one after the other, and stores the figures. The window never
// waits on it: a long file is measured while the operator goes on working.
// Thread: measure() and waitIdle() from any thread; `measured` is called on the keeper's thread.
#pragma once

#include "common/library.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veltra::rec {

class LoudnessKeeper {
  public:
    // `measured(aa)`: the measurement of track `aa` was stored or removed.
    LoudnessKeeper(LibraryLocation location, std::function<void(qint32 aa)> measured);
    // Gives up the track under way (what was stored stays) and ends the thread.
    ~LoudnessKeeper();
    LoudnessKeeper(const LoudnessKeeper&) = delete;
    LoudnessKeeper& operator=(const LoudnessKeeper&) = delete;

    // Queues the tracks; a track queued twice is looked at once.
    void measure(const std::vector<qint32>& keys);
    // Until every track queued so far has been looked at (for the tests and the program's end).
    void waitIdle();
    // The last failure (a library that cannot be opened or written, a file that cannot be measured).
    QString lastError();

  private:
    void run();

    LibraryLocation m_location;
    std::function<void(qint32)> m_measured;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::vector<qint32> m_queue; // under m_mutex
    bool m_busy = false;         // under m_mutex
    QString m_lastError;         // under m_mutex
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

} // namespace veltra::rec
