/*
 * Measures the loudness of the given library rows and stores it. Rows are read in groups with
 * their stored loudness, and those whose loudness is still current are passed over unless forced.
 * The rest are measured on a pool of threads that take indices from a shared atomic counter and
 * push results onto a deque under a mutex. The calling thread drains the deque and writes each
 * drained group in one transaction, reporting progress per track. A stop request or a write
 * failure raises a shared flag that measureTrack also watches, and every thread is joined before
 * returning.
 */
#include "recorder/import/measure.h"

#include "audio/loudnessmeter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace veltra::rec {

namespace {

constexpr size_t kReadGroup = 400; // rows read at once

struct Result {
    // `index` points into both `work` and `hadLoudness`, which run in parallel.
    size_t index = 0; // into the work list
    std::optional<TrackLoudness> loudness;
    QString error;
    // A track that ended without a result while the stop flag was up counts as abandoned: it is
    // neither stored nor reported.
    bool abandoned = false; // stopped halfway: neither measured nor failed
};

} // namespace

MeasureOutcome measureTracks(LibraryDatabase& library, const std::vector<qint32>& keys,
                             const MeasureOptions& options) {
    MeasureOutcome outcome;
    const int total = int(keys.size());
    int done = 0;
    const auto report = [&](const QString& file) {
        ++done;
        if (options.progress) options.progress(done, total, file);
    };

    // The rows to measure, with what is stored of them.
    std::vector<LibraryRow> work;
    std::vector<bool> hadLoudness;
    try {
        // Keys whose rows no longer exist count as gone and are reported with an empty name, so
        // `done` can still reach `total`.
        for (size_t at = 0; at < keys.size(); at += kReadGroup) {
            const std::vector<qint32> group(keys.begin() + qsizetype(at),
                                            keys.begin() + qsizetype(std::min(keys.size(), at + kReadGroup)));
            std::vector<LibraryRow> rows = library.rowsOfKeys(group);
            const auto stored = library.loudnessOfKeys(group);
            outcome.gone += int(group.size() - rows.size());
            for (size_t g = 0; g < group.size() - rows.size(); ++g)
                report(QString());
            for (LibraryRow& row : rows) {
                const auto it = stored.find(row.Aa);
                // A stored value still current for the row is kept and reported at once, without
                // measuring.
                if (!options.force && it != stored.end() && loudnessIsCurrent(it->second, row)) {
                    ++outcome.current;
                    report(row.Filename);
                    continue;
                }
                // Remembered so that a failed measurement can remove stale stored loudness.
                hadLoudness.push_back(it != stored.end());
                work.push_back(std::move(row));
            }
        }
    } catch (const LibraryError& e) {
        outcome.libraryError = QString::fromLocal8Bit(e.what());
        return outcome;
    }
    // Nothing left to measure starts no threads.
    if (work.empty()) return outcome;

    // The measuring threads take the next track in turn; this thread stores what they hand back.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Result> results;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopFlag{false};
    // hardware_concurrency may return 0, and the clamp raises that to 1. No more threads than
    // tracks are started: 16 processors with 3 tracks give 3 threads.
    const int threads =
        std::clamp(options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency()), 1,
                   int(work.size()));
    int running = threads; // under the mutex
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // fetch_add hands each index to exactly one thread. A thread ends when the counter
            // passes the end or the stop flag is seen.
            for (size_t i; !stopFlag.load() && (i = next.fetch_add(1)) < work.size();) {
                Result r;
                r.index = i;
                r.loudness = measureTrack(work[i], &r.error, &stopFlag);
                r.abandoned = !r.loudness && stopFlag.load();
                std::lock_guard lock(mutex);
                results.push_back(std::move(r));
                ready.notify_one();
            }
            std::lock_guard lock(mutex);
            // Lowered under the mutex together with a notify, so the drain loop sees running reach
            // 0.
            --running;
            ready.notify_one();
        });

    for (;;) {
        std::vector<Result> group;
        bool finished = false;
        {
            std::unique_lock lock(mutex);
            // The 100 ms timeout lets options.stop be polled even while no result arrives.
            ready.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return !results.empty() || running == 0; });
            if (options.stop && options.stop->load(std::memory_order_relaxed)) stopFlag = true;
            // What has come in meanwhile is stored in one transaction.
            while (!results.empty()) {
                group.push_back(std::move(results.front()));
                results.pop_front();
            }
            // Decided under the same lock as the drain, so no result can arrive between the drain
            // and this check.
            finished = running == 0 && results.empty();
        }
        if (group.empty()) {
            if (finished) break;
            continue;
        }
        try {
            library.writeTransaction([&] {
                for (const Result& r : group) {
                    const LibraryRow& row = work[r.index];
                    if (r.loudness) {
                        library.setLoudness(row.Aa, *r.loudness);
                        ++outcome.measured;
                    } else if (!r.abandoned) {
                        // A failed track loses any loudness stored before, so no stale value
                        // remains.
                        if (hadLoudness[r.index]) library.removeLoudness(row.Aa);
                        outcome.failures
                            << (row.Filename.isEmpty()
                                    ? QStringLiteral("track %1: it has no audio file").arg(row.Aa)
                                    : r.error);
                    }
                }
            });
        } catch (const LibraryError& e) {
            outcome.libraryError = QString::fromLocal8Bit(e.what());
            // Raising the flag makes the threads end. They are joined below.
            stopFlag = true;
            break;
        }
        // The callbacks run only after the transaction committed. Abandoned tracks are not
        // reported, so `done` stays below `total`.
        for (const Result& r : group) {
            if (r.abandoned) continue;
            if (options.stored && (r.loudness || hadLoudness[r.index])) options.stored(work[r.index].Aa);
            report(work[r.index].Filename);
        }
        if (finished) break;
    }
    stopFlag = true;
    for (auto& t : pool)
        t.join();
    // Tracks left unreported without a library error mean the run was stopped.
    outcome.stopped = done < total && outcome.libraryError.isEmpty();
    return outcome;
}

} // namespace veltra::rec
