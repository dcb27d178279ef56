// The installation's error log: whole lines in order, from several threads, kept while the file cannot
// be written and written once it can, drained when the log goes.
#include "common/errorlog.h"
#include "support/tempdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace veltra::test {
namespace {

// All lines share one date, so only the seconds and milliseconds change. They print as "2026-12-14
// 10:01:SS.mmm".
QDateTime when(int second, int ms = 0) {
    return QDateTime(QDate(2026, 12, 14), QTime(10, 1, second, ms));
}

// Reads the file back, checks that it ends with a newline, and drops the final newline before
// splitting, so there is no trailing empty line.
QByteArrayList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray all = f.readAll();
    EXPECT_TRUE(all.isEmpty() || all.endsWith('\n')) << "the file ends inside a line";
    all.chop(1);
    return all.isEmpty() ? QByteArrayList{} : all.split('\n');
}

// An existing file is added to and not emptied. Line breaks inside a message become spaces, so
// "\r\n" gives two spaces.
TEST(ErrorLog, LinesInOrderWithTheirTimeAndOneLineEach) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("errors.log"));
    writeAll(path, "2026-12-13 23:59:59.000 an older line\n"); // an existing log is continued
    {
        ErrorLog log(path);
        log.append(when(2, 5), QStringLiteral("MUSICroot failed: no such file"));
        log.append(when(3), QStringLiteral("two\nlines\r\nin one"));
        log.append(when(4, 999), QStringLiteral("Ένα σφάλμα"));
        // flush waits up to the given milliseconds and returns true once the queue is written.
        EXPECT_TRUE(log.flush(60000));
        EXPECT_EQ(log.pending(), 0);
    }
    EXPECT_EQ(fileLines(path),
              (QByteArrayList{"2026-12-13 23:59:59.000 an older line",
                              "2026-12-14 10:01:02.005 MUSICroot failed: no such file",
                              "2026-12-14 10:01:03.000 two lines  in one",
                              QStringLiteral("2026-12-14 10:01:04.999 Ένα σφάλμα").toUtf8()}));
}

// Lines from different threads may interleave, but each thread's lines must keep their order and
// be whole.
TEST(ErrorLog, ManyLinesFromSeveralThreadsStayWholeAndInOrder) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("errors.log"));
    constexpr int kThreads = 3, kLines = 400;
    {
        ErrorLog log(path);
        std::vector<std::thread> threads;
        const QDateTime at = when(5);
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t, at] {
                for (int n = 0; n < kLines; ++n)
                    log.append(at,
                               QStringLiteral("thread %1 line %2 %3").arg(t).arg(n).arg(QString(40, u'x')));
            });
        for (std::thread& t : threads)
            t.join();
    } // the destructor writes what is still queued
    const QByteArrayList lines = fileLines(path);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    std::vector<int> next(kThreads, 0);
    for (const QByteArray& l : lines) {
        const QList<QByteArray> f = l.split(' ');
        // Seven fields: date, time, "thread", t, "line", n and the run of x's.
        ASSERT_EQ(f.size(), 7) << l.constData();
        const int t = f[3].toInt(), n = f[5].toInt();
        EXPECT_EQ(n, next[std::size_t(t)]++) << l.constData();
        EXPECT_EQ(f[6], QByteArray(40, 'x'));
    }
}

// A plain file stands where the log's folder should be, so the log cannot be created and its lines
// stay queued.
TEST(ErrorLog, LinesWaitWhileTheFolderCannotBeWrittenAndFollowWhenItCan) {
    TempFolder dir;
    // The log's folder is a plain file for now: nothing can be created in it.
    const QString folder = dir.file(QStringLiteral("station"));
    writeAll(folder, "not a folder");
    const QString path = folder + QStringLiteral("/errors.log");
    ErrorLog log(path, /*retryMs=*/20);
    log.append(when(1), QStringLiteral("first"));
    log.append(when(2), QStringLiteral("second"));
    // flush gives up after 300 ms and reports false; both lines are still pending.
    EXPECT_FALSE(log.flush(300));
    EXPECT_EQ(log.pending(), 2);
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Once the folder can be made, the waiting lines are written in order, before and together
    // with the new one.
    log.append(when(3), QStringLiteral("third"));
    EXPECT_TRUE(log.flush(60000));
    EXPECT_EQ(fileLines(path),
              (QByteArrayList{"2026-12-14 10:01:01.000 first", "2026-12-14 10:01:02.000 second",
                              "2026-12-14 10:01:03.000 third"}));
}

TEST(ErrorLog, AFullQueueLosesItsOldestLinesAndSaysHowMany) {
    TempFolder dir;
    const QString folder = dir.file(QStringLiteral("station"));
    writeAll(folder, "not a folder");
    const QString path = folder + QStringLiteral("/errors.log");
    constexpr int kMax = 50, kOver = 5;
    // The arguments are the path, the retry interval, the drain time and the queue limit, in
    // milliseconds where they are times.
    ErrorLog log(path, /*retryMs=*/20, /*drainMs=*/2000, kMax);
    for (int n = 0; n < kMax + kOver; ++n)
        log.append(when(1), QStringLiteral("line %1").arg(n));
    EXPECT_EQ(log.pending(), kMax);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(log.flush(60000));
    const QByteArrayList lines = fileLines(path);
    ASSERT_EQ(lines.size(), kMax + 1);
    EXPECT_EQ(lines[0], "2026-12-14 10:01:01.000 line 0"); // the one that was being tried stays
    EXPECT_TRUE(lines[1].endsWith(" 5 lines were lost: the error log could not be written for too long"))
        << lines[1].constData();
    EXPECT_EQ(lines[2], "2026-12-14 10:01:01.000 line 6");
    EXPECT_EQ(lines.last(), QStringLiteral("2026-12-14 10:01:01.000 line %1").arg(kMax + kOver - 1).toUtf8());
}

// The file can never be written here. The destructor must stop trying after the 200 ms drain time,
// well inside the 3000 ms bound.
TEST(ErrorLog, GoingAwayWhileTheFileCannotBeWrittenEndsAfterTheDrainTime) {
    TempFolder dir;
    const QString folder = dir.file(QStringLiteral("station"));
    writeAll(folder, "not a folder");
    auto log = std::make_unique<ErrorLog>(folder + QStringLiteral("/errors.log"), 20, 200);
    log->append(when(1), QStringLiteral("lost"));
    QElapsedTimer t;
    t.start();
    log.reset();
    EXPECT_LT(t.elapsed(), 3000);
}

} // namespace
} // namespace veltra::test
