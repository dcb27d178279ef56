/*
 * Checks the items due on the air. checkDueItem() does the disk and decoding work, and DueResults
 * keeps its answers for each state of a file. The inline checker runs the checks inside submit().
 * The threaded one hands the newest list to a worker thread, whose problems wait for
 * takeProblems().
 */
#include "playout/engine/duecheck.h"

#include "audio/decoder.h"

#include <QFileInfo>

namespace veltra::engine {

QString checkDueItem(const DueItem& item) {
    if (item.file.isEmpty()) return QStringLiteral("no file is given");
    const QFileInfo info(item.file);
    if (!info.exists()) return QStringLiteral("the file is missing");
    if (!info.isFile()) return QStringLiteral("it is not a regular file");
    std::string why;
    const audio::FileInfo f = audio::probeFile(item.file.toStdString(), &why);
    if (f.frames <= 0 || f.sampleRate <= 0)
        return why.empty() ? QStringLiteral("it cannot be decoded") : QString::fromStdString(why);
    // Example: 441'000 frames at 44'100 Hz give 10'000 ms, so a start cue of 10'000 already lies
    // outside.
    const qint64 length = f.frames * 1000 / f.sampleRate;
    if (item.start < 0 || item.start >= length)
        return QStringLiteral("its start cue (%1 ms) lies outside the file (%2 ms)").arg(item.start).arg(length);
    if (item.end <= item.start)
        return QStringLiteral("its end cue (%1 ms) is not after its start cue (%2 ms)").arg(item.end).arg(item.start);
    return {};
}

QString DueResults::check(const DueItem& item) {
    // A file that has not changed since its last check is not decoded again: the music window's songs
    // come round every minute.
    const QFileInfo info(item.file);
    // Missing or irregular files are not remembered, so a file that appears later is noticed at
    // its next check.
    if (!info.isFile()) return checkDueItem(item);
    // A change of name, cue, size or time of change gives a new key, and so a fresh decode.
    const QString key = QStringLiteral("%1\n%2\n%3\n%4\n%5")
                            .arg(item.file)
                            .arg(item.start)
                            .arg(item.end)
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch());
    if (const auto found = m_results.find(key); found != m_results.end()) return found->second;
    // All entries go at once, not the oldest first.
    if (m_results.size() >= 4096) m_results.clear(); // bounded; a new round of checks fills it again
    const QString why = checkDueItem(item);
    m_results.emplace(key, why);
    return why;
}

void InlineDueChecker::submit(QList<DueItem> items) {
    for (const DueItem& item : items) {
        const QString why = m_results.check(item);
        if (!why.isEmpty()) m_problems.append({item, why});
    }
}

QList<DueProblem> InlineDueChecker::takeProblems() {
    return std::exchange(m_problems, {});
}

// m_thread is the last member, so the worker starts only after the mutex, lists and results exist.
ThreadedDueChecker::ThreadedDueChecker() : m_thread([this] { run(); }) {}

ThreadedDueChecker::~ThreadedDueChecker() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    // The worker sees m_quit only between rounds, so join waits for the current round to finish.
    m_thread.join();
}

void ThreadedDueChecker::submit(QList<DueItem> items) {
    {
        std::lock_guard lock(m_mutex);
        // Items the worker has not yet taken are dropped.
        m_pending = std::move(items);
    }
    m_wake.notify_one();
}

QList<DueProblem> ThreadedDueChecker::takeProblems() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_problems, {});
}

void ThreadedDueChecker::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // m_quit is tested first, so items still pending at destruction are never checked.
        m_wake.wait(lock, [this] { return m_quit || !m_pending.isEmpty(); });
        if (m_quit) return;
        const QList<DueItem> items = std::exchange(m_pending, {});
        // Unlocked while decoding, so submit() and takeProblems() never wait on the disk.
        lock.unlock();
        QList<DueProblem> found;
        for (const DueItem& item : items) {
            const QString why = m_results.check(item); // the worker's own: no lock needed
            if (!why.isEmpty()) found.append({item, why});
        }
        lock.lock();
        m_problems += found;
    }
}

} // namespace veltra::engine
