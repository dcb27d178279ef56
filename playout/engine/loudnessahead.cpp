#include "playout/engine/loudnessahead.h"

#include "audio/loudnessmeter.h"
#include "common/library.h"

#include <QFileInfo>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace veltra::engine {

LoudnessResults::LoudnessResults(LibraryOpener open, bool store) : m_open(std::move(open)), m_store(store) {}

LoudnessResults::~LoudnessResults() = default;

void LoudnessResults::answer(const QList<LoudnessItem>& items,
                             const std::function<void(const LoudnessFound&)>& found,
                             const std::function<bool()>& stop) {
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    m_answered.removeIf(
        [now](QHash<QString, qint64>::iterator it) { return now - it.value() > kAnswerKeptMs; });
    // The items not answered yet for the file as it is now.
    QList<LoudnessItem> todo;
    QStringList marks;
    QSet<qint32> keys;
    for (const LoudnessItem& item : items) {
        if (item.key <= 0 || item.file.isEmpty() || keys.contains(item.key)) continue;
        qint64 size = 0, modified = 0;
        if (!loudnessFileIdentity(item.file, &size, &modified)) continue; // the dead-air look-ahead says so
        const QString mark =
            QStringLiteral("%1\n%2\n%3\n%4").arg(item.key).arg(item.file).arg(size).arg(modified);
        if (m_answered.contains(mark)) continue;
        keys.insert(item.key);
        todo.append(item);
        marks.append(mark);
    }
    if (todo.isEmpty()) return;
    try {
        if (!m_library) m_library = m_open();
        std::vector<qint32> wanted;
        for (const LoudnessItem& item : todo)
            wanted.push_back(item.key);
        const std::unordered_map<qint32, TrackLoudness> stored = m_library->loudnessOfKeys(wanted);
        for (qsizetype i = 0; i < todo.size(); ++i) {
            if (stop && stop()) return;
            const LoudnessItem& item = todo[i];
            const std::optional<LibraryRow> row = m_library->row(item.key);
            // A row gone from the library, or one that now names another file: nothing to say of it.
            if (!row ||
                QFileInfo(row->Filename).absoluteFilePath() != QFileInfo(item.file).absoluteFilePath()) {
                m_answered.insert(marks[i], now);
                continue;
            }
            std::optional<TrackLoudness> m;
            if (const auto s = stored.find(item.key); s != stored.end() && loudnessIsCurrent(s->second, *row))
                m = s->second;
            if (!m) {
                m = measureTrack(*row);
                if (m && m_store) m_library->setLoudness(item.key, *m);
            }
            m_answered.insert(marks[i],
                              now); // a file that cannot be measured is not tried again every minute
            if (m) found({item.key, item.file, m->figures});
        }
    } catch (const std::exception&) {
        // The library is unreachable just now (locked, the server gone): the next minute tries again on
        // a fresh connection.
        m_library.reset();
    }
    if (m_answered.size() > 8192) m_answered.clear(); // bounded; the next rounds fill it again
}

void InlineLoudnessAhead::submit(QList<LoudnessItem> items) {
    m_results.answer(items, [this](const LoudnessFound& f) { m_found.append(f); });
}

QList<LoudnessFound> InlineLoudnessAhead::take() {
    return std::exchange(m_found, {});
}

ThreadedLoudnessAhead::ThreadedLoudnessAhead(LibraryOpener open, bool store)
    : m_results(std::move(open), store), m_thread([this] { run(); }) {}

ThreadedLoudnessAhead::~ThreadedLoudnessAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ThreadedLoudnessAhead::submit(QList<LoudnessItem> items) {
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(items);
    }
    m_wake.notify_one();
}

QList<LoudnessFound> ThreadedLoudnessAhead::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_found, {});
}

void ThreadedLoudnessAhead::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_pending.isEmpty(); });
        if (m_quit) return;
        const QList<LoudnessItem> items = std::exchange(m_pending, {});
        lock.unlock();
        // Each answer is handed over at once: the next song's measurement is not held back by the rest.
        m_results.answer(
            items,
            [this](const LoudnessFound& f) {
                std::lock_guard found(m_mutex);
                m_found.append(f);
            },
            [this] {
                std::lock_guard quit(m_mutex);
                return m_quit;
            });
        lock.lock();
    }
}

} // namespace veltra::engine
