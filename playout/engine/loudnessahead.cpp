#include "playout/engine/loudnessahead.h"

#include "audio/loudnessmeter.h"
#include "common/library.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace veltra::engine {

LoudnessResults::LoudnessResults(LibraryOpener open, bool store) : m_open(std::move(open)), m_store(store) {}

LoudnessResults::~LoudnessResults() = default;

void LoudnessResults::answer(const QList<LoudnessItem>& items,
                             const std::function<void(const LoudnessFound&)>& found,
                             const std::function<bool()>& stop,
                             const std::function<void(const QString&)>& lookedUp,
                             const std::atomic<bool>* quit) {
    bool told = false;
    const auto tell = [&](const QString& problem) {
        if (told) return;
        told = true;
        if (lookedUp) lookedUp(problem);
    };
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
    if (todo.isEmpty()) {
        tell({});
        return;
    }
    try {
        if (!m_library) m_library = m_open();
        std::vector<qint32> wanted;
        for (const LoudnessItem& item : todo)
            wanted.push_back(item.key);
        const std::unordered_map<qint32, TrackLoudness> stored = m_library->loudnessOfKeys(wanted);
        std::unordered_map<qint32, LibraryRow> rows;
        for (LibraryRow& row : m_library->rowsOfKeys(wanted))
            rows.emplace(row.Aa, std::move(row));
        // What the library holds, all of it at once; the rest is measured after.
        std::vector<qsizetype> toMeasure;
        for (qsizetype i = 0; i < todo.size(); ++i) {
            const LoudnessItem& item = todo[i];
            const auto row = rows.find(item.key);
            // A row gone from the library, or one that now names another file: nothing to say of it.
            if (row == rows.end() || QFileInfo(row->second.Filename).absoluteFilePath() !=
                                         QFileInfo(item.file).absoluteFilePath()) {
                m_answered.insert(marks[i], now);
                continue;
            }
            if (const auto s = stored.find(item.key);
                s != stored.end() && loudnessIsCurrent(s->second, row->second)) {
                m_answered.insert(marks[i], now);
                found({item.key, item.file, s->second.figures});
                continue;
            }
            toMeasure.push_back(i);
        }
        tell({});
        for (const qsizetype i : toMeasure) {
            if (stop && stop()) return;
            const LoudnessItem& item = todo[i];
            QString error;
            const std::optional<TrackLoudness> m = measureTrack(rows.at(item.key), &error, quit);
            if (!m && quit && quit->load()) return; // given up halfway: nothing of it counts
            if (m && m_store) m_library->setLoudness(item.key, *m);
            m_answered.insert(marks[i], now); // a file that cannot be measured is not tried again every minute
            if (m) found({item.key, item.file, m->figures});
        }
    } catch (const std::exception& e) {
        // The library is unreachable just now (locked, the server gone): the next minute tries again on
        // a fresh connection.
        m_library.reset();
        tell(QString::fromLocal8Bit(e.what()));
    }
    if (m_answered.size() > 8192) m_answered.clear(); // bounded; the next rounds fill it again
}

void InlineLoudnessAhead::submit(QList<LoudnessItem> items) {
    m_results.answer(
        items, [this](const LoudnessFound& f) { m_found.append(f); }, {},
        [this](const QString& problem) { m_problem = problem; });
}

QList<LoudnessFound> InlineLoudnessAhead::take() {
    return std::exchange(m_found, {});
}

ThreadedLoudnessAhead::ThreadedLoudnessAhead(LibraryOpener open, bool store)
    : m_results(std::move(open), store), m_thread([this] { run(); }) {}

ThreadedLoudnessAhead::~ThreadedLoudnessAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true; // also ends a measurement under way: closing never waits for a long file
    }
    m_wake.notify_one();
    m_thread.join();
}

void ThreadedLoudnessAhead::submit(QList<LoudnessItem> items) {
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(items);
        ++m_submitted;
    }
    m_wake.notify_one();
}

QList<LoudnessFound> ThreadedLoudnessAhead::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_found, {});
}

QString ThreadedLoudnessAhead::awaitLookUp(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_mutex);
    if (!m_lookedUp.wait_for(lock, bound, [this] { return m_lookedUpTo >= m_submitted; }))
        return QStringLiteral("the library did not answer within %1 ms").arg(bound.count());
    return m_lookUpProblem;
}

void ThreadedLoudnessAhead::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_pending.isEmpty() || m_lookedUpTo < m_submitted; });
        if (m_quit) return;
        const QList<LoudnessItem> items = std::exchange(m_pending, {});
        const quint64 round = m_submitted;
        lock.unlock();
        // Each answer is handed over at once: the next song's measurement is not held back by the rest.
        // Items submitted meanwhile end the round after the measurement under way: their stored figures
        // are looked up before the next measurement begins.
        m_results.answer(
            items,
            [this](const LoudnessFound& f) {
                std::lock_guard found(m_mutex);
                m_found.append(f);
            },
            [this] {
                std::lock_guard stop(m_mutex);
                return m_quit || !m_pending.isEmpty();
            },
            [this, round](const QString& problem) {
                {
                    std::lock_guard lookedUp(m_mutex);
                    m_lookedUpTo = std::max(m_lookedUpTo, round);
                    m_lookUpProblem = problem;
                }
                m_lookedUp.notify_all();
            },
            &m_quit);
        lock.lock();
    }
}

} // namespace veltra::engine
