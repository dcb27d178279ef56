/*
 * Runs the loudness keeper's single worker thread. measure() adds unique keys to m_queue under
 * m_mutex and wakes the worker. The worker swaps out the whole queue and measures those tracks on
 * a library connection it opens itself; the callback passed to the constructor is handed to
 * measureTracks as its stored callback. An empty queue together with a cleared m_busy tells
 * waitIdle() that the work is done. m_quit ends the loop and also reaches a measurement under way
 * through its stop option.
 */
#include "recorder/app/loudnesskeeper.h"

#include "recorder/import/measure.h"

#include <algorithm>
#include <memory>

namespace veltra::rec {

LoudnessKeeper::LoudnessKeeper(LibraryLocation location, std::function<void(qint32)> measured)
    : m_location(std::move(location)), m_measured(std::move(measured)) {
    m_thread = std::thread([this] { run(); });
}

LoudnessKeeper::~LoudnessKeeper() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // Join returns once run() sees m_quit; a measurement under way sees it through options.stop.
    m_thread.join();
}

void LoudnessKeeper::measure(const std::vector<qint32>& keys) {
    {
        std::lock_guard lock(m_mutex);
        for (qint32 key : keys)
            if (std::find(m_queue.begin(), m_queue.end(), key) == m_queue.end()) m_queue.push_back(key);
    }
    m_wake.notify_all();
}

void LoudnessKeeper::waitIdle() {
    std::unique_lock lock(m_mutex);
    // Quitting also releases waiters, so waitIdle() does not hang while the keeper is destroyed.
    m_idle.wait(lock, [this] { return (m_queue.empty() && !m_busy) || m_quit; });
}

QString LoudnessKeeper::lastError() {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void LoudnessKeeper::run() {
    std::unique_ptr<LibraryDatabase> library; // opened on this thread, at the first request
    for (;;) {
        std::vector<qint32> keys;
        {
            std::unique_lock lock(m_mutex);
            // Busy is cleared and idle signalled at the top of every round, including the first,
            // before waiting for work.
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_quit; });
            // Quit is checked before the queue, so keys still waiting at shutdown are dropped.
            if (m_quit) return;
            keys.swap(m_queue);
            m_busy = true;
        }
        QString error;
        try {
            if (!library) library = std::make_unique<LibraryDatabase>(m_location);
            MeasureOptions options;
            options.threads = 1; // one track at a time: the window and the air keep the other processor
            options.stop = &m_quit;
            options.stored = m_measured;
            const MeasureOutcome outcome = measureTracks(*library, keys, options);
            if (!outcome.libraryError.isEmpty()) {
                error = outcome.libraryError;
                // A library error drops the connection so that the next batch opens it again.
                library.reset(); // opened again at the next request
            } else if (!outcome.failures.isEmpty()) {
                // Of several failed files only the last one's message is kept.
                error = outcome.failures.last();
            }
        } catch (const LibraryError& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (!error.isEmpty()) {
            std::lock_guard lock(m_mutex);
            m_lastError = error;
        }
    }
}

} // namespace veltra::rec
