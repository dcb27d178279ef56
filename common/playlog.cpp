#include "common/playlog.h"

#include "common/recordfile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace veltra {

namespace {

// Records written together, with one flush to disk.
constexpr std::size_t kRecordsPerWrite = 64;

struct Play {
    qint32 key;
    quint8 kind;
    QDateTime at;
    PlayTexts known;
};

QString waitingText(qint64 n) {
    return n == 1 ? QStringLiteral("1 play waits") : QStringLiteral("%1 plays wait").arg(n);
}

QString writtenText(qint64 n) {
    return n == 1 ? QStringLiteral("the play that waited is")
                  : QStringLiteral("the %1 plays that waited are").arg(n);
}

} // namespace

// What the owner's thread and the log's thread share. Every field below the mutex is guarded by it; the
// lock is taken only to push, pop or read these fields, never during a look-up or a write.
struct PlayLog::Shared {
    QString path;
    LibraryLookupFactory factory; // called on the log's thread only

    std::mutex mutex;
    std::condition_variable wake; // owner -> log's thread: a play, a flush or the stop
    std::condition_variable done; // log's thread -> owner: a flush is through
    std::deque<Play> incoming;
    bool stop = false;
    quint64 flushRequested = 0, flushDone = 0;
    qint64 inFlight = 0; // plays taken from the queue and not yet written or kept
    qint64 kept = 0;     // records that could not be written yet
    std::vector<QString> reports;
    std::vector<Completed> completed;
    // Set and cleared under the mutex; read without it by takeReports() and takeCompleted() as a cheap
    // "anything there?" (acquire pairs with the release store, so a true here makes the lock worth taking).
    std::atomic<bool> hasReports{false};
    std::atomic<bool> hasCompleted{false};

    void report(QString text) {
        reports.push_back(std::move(text));
        hasReports.store(true, std::memory_order_release);
    }

    qint64 unwrittenLocked() const { return qint64(incoming.size()) + inFlight + kept; }

    void run();
};

// The log's thread: takes what was handed over, looks it up, appends what it has in order, and retries
// what the file refused.
void PlayLog::Shared::run() {
    std::optional<LibraryLookup> lookup;
    const LibraryLookup lookUp = [this, &lookup](qint32 key) {
        if (!lookup) lookup = factory(); // throws when the library cannot be opened: tried again next play
        return (*lookup)(key);
    };
    std::deque<QByteArray> waiting; // records not yet in the file, in order of play
    bool failing = false;
    qint64 writtenWhileFailing = 0;
    auto nextRetry = std::chrono::steady_clock::now();

    for (;;) {
        std::deque<Play> batch;
        quint64 generation = 0;
        bool stopping = false;
        {
            std::unique_lock lock(mutex);
            const auto due = [this] { return stop || !incoming.empty() || flushRequested != flushDone; };
            if (waiting.empty())
                wake.wait(lock, due);
            else
                wake.wait_until(lock, nextRetry, due);
            batch.swap(incoming);
            generation = flushRequested;
            stopping = stop;
            inFlight = qint64(batch.size());
        }

        // Records are written as they are made, a few at a time with one flush to disk, so that what
        // waits in memory stays small while the disk takes them; after a refusal the rest of this pass
        // is only kept.
        QString failure;
        const auto writeWaiting = [&] {
            while (!waiting.empty() && failure.isEmpty()) {
                const std::size_t n = std::min(waiting.size(), kRecordsPerWrite);
                QByteArray bytes;
                bytes.reserve(qsizetype(n) * kHistoryRecordSize);
                for (std::size_t i = 0; i < n; ++i)
                    bytes.append(waiting[i]);
                try {
                    appendRecords(path, bytes, kHistoryRecordSize);
                } catch (const std::exception& e) { // RecordFileError, or no memory for the write
                    failure = QString::fromUtf8(e.what());
                    return;
                }
                waiting.erase(waiting.begin(), waiting.begin() + qsizetype(n));
                if (failing) writtenWhileFailing += qint64(n);
            }
        };
        std::vector<Completed> found;
        for (const Play& p : batch) {
            if (const std::optional<HistoryRecord> r =
                    historyRecordOf(lookUp, p.key, p.kind, p.at, p.known)) {
                waiting.push_back(encodeHistoryRecord(*r));
                const bool title = completes(r->Title, p.known.title),
                           artist = completes(r->Artist, p.known.artist);
                if ((title || artist) && (title || r->Title.trimmed() == p.known.title.trimmed()) &&
                    (artist || r->Artist.trimmed() == p.known.artist.trimmed()))
                    found.push_back(
                        Completed{p.key, p.kind, p.at, PlayTexts{r->Title.trimmed(), r->Artist.trimmed()}});
            }
            if (waiting.size() >= kRecordsPerWrite) writeWaiting();
        }
        writeWaiting();
        nextRetry = std::chrono::steady_clock::now() + kRetryInterval;

        std::lock_guard lock(mutex);
        if (!found.empty()) {
            completed.insert(completed.end(), std::make_move_iterator(found.begin()),
                             std::make_move_iterator(found.end()));
            hasCompleted.store(true, std::memory_order_release);
        }
        inFlight = 0;
        kept = qint64(waiting.size());
        if (!failure.isEmpty() && !failing) {
            failing = true;
            writtenWhileFailing = 0;
            report(
                QStringLiteral("The play log cannot be written (%1): %2 in memory to be written when it can.")
                    .arg(failure, waitingText(kept)));
        } else if (failing && waiting.empty()) {
            failing = false;
            report(QStringLiteral("The play log %1 is written again: %2 now in it.")
                       .arg(path, writtenText(writtenWhileFailing)));
        }
        flushDone = generation;
        done.notify_all();
        if (stopping) return;
    }
}

PlayLog::PlayLog(QString path, LibraryLookupFactory lookup) : m_shared(std::make_shared<Shared>()) {
    m_shared->path = std::move(path);
    m_shared->factory = std::move(lookup);
    m_thread = std::thread([shared = m_shared] { shared->run(); });
}

PlayLog::~PlayLog() {
    if (!m_closed) close(kExitWait);
}

const QString& PlayLog::path() const {
    return m_shared->path;
}

bool PlayLog::closed() const {
    return m_closed;
}

void PlayLog::add(qint32 key, quint8 kind, const QDateTime& at, const PlayTexts& known) {
    if (m_closed) return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->incoming.push_back(Play{key, kind, at, known});
    }
    m_shared->wake.notify_one();
}

qint64 PlayLog::flush(std::chrono::milliseconds timeout) {
    if (m_closed) return 0;
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const quint64 generation = ++s.flushRequested;
    s.wake.notify_one();
    s.done.wait_for(lock, timeout, [&s, generation] { return s.flushDone >= generation; });
    return s.unwrittenLocked();
}

qint64 PlayLog::close(std::chrono::milliseconds timeout) {
    if (m_closed) return 0;
    m_closed = true;
    Shared& s = *m_shared;
    bool through = false;
    qint64 left = 0;
    {
        std::unique_lock lock(s.mutex);
        s.stop = true;
        const quint64 generation = ++s.flushRequested;
        s.wake.notify_one();
        through = s.done.wait_for(lock, timeout, [&s, generation] { return s.flushDone >= generation; });
        left = s.unwrittenLocked();
    }
    // Through: the thread has made its last pass and is ending. Otherwise it is stuck in a look-up or a
    // write; it holds the shared state and ends after that pass on its own.
    if (through)
        m_thread.join();
    else
        m_thread.detach();
    return left;
}

std::vector<QString> PlayLog::takeReports() {
    std::vector<QString> out;
    Shared& s = *m_shared;
    if (!s.hasReports.load(std::memory_order_acquire)) return out;
    std::lock_guard lock(s.mutex);
    out.swap(s.reports);
    s.hasReports.store(false, std::memory_order_relaxed);
    return out;
}

std::vector<PlayLog::Completed> PlayLog::takeCompleted() {
    std::vector<Completed> out;
    Shared& s = *m_shared;
    if (!s.hasCompleted.load(std::memory_order_acquire)) return out;
    std::lock_guard lock(s.mutex);
    out.swap(s.completed);
    s.hasCompleted.store(false, std::memory_order_relaxed);
    return out;
}

} // namespace veltra
