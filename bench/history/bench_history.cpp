// One date out of a ten-year history: the date index against a plain read of the whole file.
// Usage: bench_history [records] [folder]   (default 1000000 records, a temporary folder)
#include "common/daycount.h"
#include "common/history.h"
#include "common/recordfile.h"
#include "history/model/historyindex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace veltra;

namespace {

// 274 plays a day over ten years of 365.25 days gives 274 × 3652.5 ≈ 1,000,785, hence the default
// of one million records.
constexpr int kPlaysPerDay = 274; // 1,000,000 plays in about ten years

// Writes `count` records, kPlaysPerDay a day from 1 January 2016; with `setBack` the clock is set back
// by three days once, at the middle of the file, so those days appear twice.
void writeHistory(const QString& path, qint64 count, bool setBack) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::exit(1);
    HistoryRecord r;
    r.Aa = 1;
    r.Title = QStringLiteral("A song title of some length");
    r.Artist = QStringLiteral("An artist");
    r.Diskos = QStringLiteral("A CD");
    r.Stixoyrgos = QStringLiteral("Lyricist");
    r.Synueths = QStringLiteral("Composer");
    const double first = dayCountOfDate(QDate(2016, 1, 1));
    QByteArray chunk;
    for (qint64 i = 0; i < count; ++i) {
        qint64 day = i / kPlaysPerDay;
        // With the default million records the set-back starts at i = 500,000. There the day
        // number drops from 1824 to 1821, so the file's dates go backwards once and the next few
        // days repeat.
        if (setBack && i >= count / 2) day -= 3;
        // Kind 1 when i % 7 == 3, otherwise kind 2 when i % 11 == 5, otherwise 0. The report asks
        // for kinds {0, 1}, so kind 2 records are read but must be left out of the result.
        r.EntryKind = quint8(i % 7 == 3 ? 1 : (i % 11 == 5 ? 2 : 0));
        r.PlayDate = first + double(day);
        // The time of day rises through each day's 274 plays, from 0 up to 273/274 of a day.
        r.PlayTime = double(i % kPlaysPerDay) / kPlaysPerDay;
        chunk += encodeHistoryRecord(r);
        // The encoded records are written out in pieces of about 1 MiB, so memory stays bounded
        // for any count.
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    // Writes the last partial piece, which may be empty.
    f.write(chunk);
}

// Sorts the timings and takes the element at size / 2; with 5 runs that is the third fastest.
// `runs` must be at least 1.
double medianMs(int runs, const std::function<void()>& job) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        job();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void report(const char* what, const QString& path, const QDate& date) {
    const std::set<quint8> kinds{0, 1};
    qsizetype found = 0;
    // Only times reading the whole file. `found` is overwritten by the next measurement.
    const double plainRead = medianMs(5, [&] { found = readRecordFile(path, kHistoryRecordSize)->count; });
    const double plainScan = medianMs(5, [&] { found = readHistoryOfDate(path, date, kinds).size(); });
    // The plain scan's count is the reference that the index's count is checked against in the
    // printed line.
    const qsizetype expected = found;
    // The index is constructed inside each run, so this time includes building it from the file.
    const double firstQuery = medianMs(5, [&] {
        HistoryIndex index(path);
        found = index.entriesOf(date, kinds).size();
    });
    HistoryIndex index(path);
    // One query outside the timing, so the warm runs measure the lookup alone and not the build.
    index.entriesOf(date, kinds);
    // Fifty runs, because a warm query is far shorter than a read of the file.
    const double warm = medianMs(50, [&] { found = index.entriesOf(date, kinds).size(); });
    std::printf("%s: %lld records, %d run(s), %lld entries of %s%s\n", what,
                static_cast<long long>(index.indexedRecords()), index.runCount(),
                static_cast<long long>(found), qPrintable(date.toString(Qt::ISODate)),
                found == expected ? "" : "  MISMATCH with the plain scan");
    std::printf("  plain read of the whole file          %8.2f ms\n", plainRead);
    std::printf("  plain scan of the date (read+select)  %8.2f ms\n", plainScan);
    std::printf("  index, new process (builds index)     %8.2f ms  (%.2fx the plain read)\n", firstQuery,
                firstQuery / plainRead);
    std::printf("  index, warm query                     %8.3f ms  (%.4fx the plain read)\n", warm,
                warm / plainRead);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1'000'000;
    QTemporaryDir tmp;
    // When a folder is given, the files are written there and removed at the end; the temporary
    // folder then stays unused.
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    const QString ordered = folder + QStringLiteral("/ordered.kvr");
    const QString setBack = folder + QStringLiteral("/setback.kvr");
    writeHistory(ordered, count, false);
    writeHistory(setBack, count, true);
    const qint64 days = count / kPlaysPerDay;
    // With a million records there are 3649 days, so this is day offset 1823. The set-back file
    // holds that day before its middle and again after the clock goes back.
    const QDate middle = QDate(2016, 1, 1).addDays(days / 2 - 1); // on both sides of the set-back
    report("in order", ordered, middle);
    report("clock set back by three days", setBack, middle);
    QFile::remove(ordered);
    QFile::remove(setBack);
    return 0;
}
