#include "playout/web/wholenames.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

namespace veltra::web {

namespace {

using Clock = std::chrono::steady_clock;

// A library that fails is asked again after this long (the keys keep what they had meanwhile).
constexpr std::chrono::seconds kRetryAfterFailure{30};
constexpr std::chrono::seconds kStopWait{3};

} // namespace

struct WholeNames::Shared {
    LibraryLookupFactory factory; // called on the cache's thread only
    std::chrono::milliseconds keep;

    struct Entry {
        std::optional<PlayTexts> row; // the row's texts; none: no row, or not looked up yet
        Clock::time_point due;        // when to look it up again
    };

    std::mutex mutex;
    std::condition_variable wake; // a key to look up, or the stop
    std::condition_variable done; // the keys asked for are looked up, or the thread has ended
    std::unordered_map<qint32, Entry> entries;
    std::deque<qint32> pending;
    std::set<qint32> asked; // the keys in `pending` or being looked up
    bool stop = false, finished = false;

    void run();
};

void WholeNames::Shared::run() {
    LibraryLookup lookup;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || !pending.empty(); });
        if (stop) break;
        const qint32 key = pending.front();
        pending.pop_front();
        lock.unlock();
        std::optional<LibraryRow> row;
        bool failed = false;
        try {
            if (!lookup) lookup = factory();
            row = lookup(key);
        } catch (...) {
            failed = true;
            lookup = nullptr; // a new connection next time
        }
        lock.lock();
        Entry& e = entries[key];
        if (failed) {
            e.due = Clock::now() + kRetryAfterFailure;
        } else {
            e.row = row ? std::optional<PlayTexts>(PlayTexts{row->Title, row->Artist}) : std::nullopt;
            e.due = Clock::now() + keep;
        }
        asked.erase(key);
        if (asked.empty()) done.notify_all();
    }
    finished = true;
    done.notify_all();
}

WholeNames::WholeNames(LibraryLookupFactory lookup, std::chrono::milliseconds keep)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->factory = std::move(lookup);
    m_shared->keep = keep;
    m_thread = std::thread([s = m_shared] { s->run(); });
}

WholeNames::~WholeNames() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->wake.notify_all();
    const bool ended = m_shared->done.wait_for(lock, kStopWait, [this] { return m_shared->finished; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach(); // a look-up that hangs keeps only the shared state alive
}

PlayTexts WholeNames::complete(qint32 key, const PlayTexts& line) {
    std::optional<PlayTexts> row;
    {
        const std::lock_guard lock(m_shared->mutex);
        Shared& s = *m_shared;
        const auto it = s.entries.find(key);
        const bool known = it != s.entries.end();
        if ((!known || Clock::now() >= it->second.due) && !s.stop && s.asked.insert(key).second) {
            s.pending.push_back(key);
            s.wake.notify_one();
        }
        if (known) row = it->second.row;
    }
    if (!row) return {line.title.trimmed(), line.artist.trimmed()};
    return {wholeOrCut(line.title, row->title), wholeOrCut(line.artist, row->artist)};
}

bool WholeNames::settle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->done.wait_for(lock, timeout, [this] {
        return m_shared->asked.empty() || m_shared->finished;
    }) && m_shared->asked.empty();
}

} // namespace veltra::web
