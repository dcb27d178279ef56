// The watch over today's day files: what one look finds after each kind of change of a file, and the
// threaded watch under a writer that rewrites the file again and again while the engine's thread takes
// what it found (the last version is the one the engine ends with).
#include "common/schedulelock.h"
#include "playout/engine/programwatch.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace veltra::engine::test {
namespace {

using What = ProgramRead::What;

// Every record gets zone 0.5 and 60000 as its end. Only key, file and line differ, so keysOf alone
// tells the versions of a file apart.
ScheduleRecord rec(qint32 key) {
    ScheduleRecord r;
    r.key = key;
    r.zone = 0.5;
    r.file = QStringLiteral("/audio/%1.wav").arg(key);
    r.end = 60000;
    r.line = QStringLiteral("Song %1").arg(key);
    return r;
}

// Lists the keys of the first count entries in order, so two reads can be compared as plain lists.
QList<qint32> keysOf(const DayArrays& a) {
    QList<qint32> keys;
    for (int i = 0; i < a.count; ++i)
        keys << a.entries[std::size_t(i)].key;
    return keys;
}

// Each case starts from a fresh file holding record 1 and reads it with an empty FileIdentity,
// which reports Loaded. It then applies the change and reads again from the first identity. The
// last check reads a third time, from the second identity, to show that each state is reported
// only once.
TEST(ProgramWatch, WhatALookFindsAfterEachChange) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
        What what;
        QList<qint32> keys; // Loaded
    };
    const Case cases[] = {
        {"nothing changed", [](const QString&) {}, What::Unchanged, {}},
        {"rewritten through the schedule lock",
         [](const QString& p) {
             // Keeps record 1 and adds record 2 under the schedule lock, so the look loads {1, 2}.
             rewriteScheduleFile(p, [](QList<ScheduleRecord>& r) {
                 r.append(rec(2));
                 return true;
             });
         },
         What::Loaded,
         {1, 2}},
        {"written over in place by another tool",
         [](const QString& p) {
             // Appends an encoded record directly, without the lock. The look must still see the
             // change and load {1, 3}.
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
             f.write(encodeScheduleRecord(rec(3)));
         },
         What::Loaded,
         {1, 3}},
        {"removed on purpose through the schedule lock", [](const QString& p) { removeScheduleFile(p); },
         What::Removed,
         {}},
        {"removed by hand (a fault)", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, What::Missing, {}},
        {"a FIFO in its place",
         [](const QString& p) {
             // A FIFO where the file was must be reported as Unreadable; the test only passes if
             // the look returns instead of waiting on the pipe.
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
         },
         What::Unreadable,
         {}},
        {"a folder in its place",
         [](const QString& p) {
             // A folder in place of the file is likewise Unreadable, not Missing.
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_TRUE(QDir().mkpath(p));
         },
         What::Unreadable,
         {}},
    };
    // SCOPED_TRACE names the case in any failure. Each case gets its own temporary folder, so one
    // case's change cannot carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veltra::test::TempFolder dir;
        const QString path = dir.file(QStringLiteral("data/14S12S2026.mus"));
        QDir().mkpath(dir.file(QStringLiteral("data")));
        writeDayFile(path, {rec(1)});
        const ProgramRead first = readProgram(path, FileIdentity{});
        ASSERT_EQ(first.what, What::Loaded);
        ASSERT_EQ(keysOf(*first.arrays), (QList<qint32>{1}));
        c.change(path);
        const ProgramRead next = readProgram(path, first.identity);
        EXPECT_EQ(next.what, c.what);
        if (c.what == What::Loaded) {
            ASSERT_TRUE(next.arrays);
            EXPECT_EQ(keysOf(*next.arrays), c.keys);
        }
        // Each state is reported once: the next look from it finds nothing new.
        EXPECT_EQ(readProgram(path, next.identity).what, What::Unchanged);
    }
}

// A removal mark older than the file's last write (the program deleted, then made anew, then lost by a
// fault) is no removal on purpose.
TEST(ProgramWatch, AnOldRemovalMarkDoesNotCountForAFileWrittenSince) {
    // The file is written, removed through the lock, then written again. Only then is it deleted
    // by hand. The look must report Missing, not Removed, because the removal mark predates the
    // second write.
    veltra::test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("data/14S12S2026.spt"));
    QDir().mkpath(dir.file(QStringLiteral("data")));
    writeDayFile(path, {rec(1)});
    removeScheduleFile(path);
    // The pause makes the second write's time fall clearly after the removal mark's.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writeDayFile(path, {rec(2)});
    const ProgramRead seen = readProgram(path, FileIdentity{});
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(readProgram(path, seen.identity).what, What::Missing);
}

TEST(ProgramWatch, TheThreadedWatchEndsWithTheLastVersionUnderAWriter) {
    veltra::test::TempFolder dir;
    const QString music = dir.file(QStringLiteral("data/14S12S2026.mus"));
    const QString spots = dir.file(QStringLiteral("data/14S12S2026.spt"));
    QDir().mkpath(dir.file(QStringLiteral("data")));
    writeDayFile(music, {rec(0)});
    // The watch looks every millisecond. It starts from the identities the two files have now; the
    // spots file does not exist.
    ThreadedProgramWatch watch(std::chrono::milliseconds(1));
    watch.watch(music, identityOf(music), spots, identityOf(spots));
    constexpr int kWrites = 300;
    std::atomic<bool> done{false};
    // The writer rewrites the music file 300 times through the lock. Rewrite n leaves only rec(n),
    // so the first key of any version is its number.
    std::thread writer([&] {
        for (int n = 1; n <= kWrites; ++n)
            rewriteScheduleFile(music, [n](QList<ScheduleRecord>& r) {
                r = {rec(n)};
                return true;
            });
        done = true;
    });
    // The engine's thread: takes what the watch found, and now and then reads the file itself and says so.
    QList<qint32> last{0};
    FileIdentity identity = identityOf(music);
    int reads = 0, taken = 0;
    // Drains the watch's updates and skips any whose identity the thread already holds, for
    // example one it read itself. Because version numbers only grow, a smaller first key after a
    // larger one means an older version arrived late.
    const auto take = [&] {
        for (const ProgramUpdate& u : watch.takeUpdates()) {
            EXPECT_EQ(u.path, music);
            if (u.read.identity == identity) continue;
            ASSERT_EQ(u.read.what, What::Loaded);
            const QList<qint32> keys = keysOf(*u.read.arrays);
            EXPECT_GE(keys.value(0), last.value(0)) << "an older version came after a newer one";
            last = keys;
            identity = u.read.identity;
            ++taken;
        }
    };
    while (!done) {
        take();
        // Every seventh pass the thread reads the file itself and hands that identity to seen,
        // mixing its own reads in with the watch's.
        if (++reads % 7 == 0) {
            const ProgramRead own = readProgram(music, identity);
            if (own.what == What::Loaded) {
                last = keysOf(*own.arrays);
                identity = own.identity;
                watch.seen(DayKind::Music, identity);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    writer.join();
    // Once the writer is done, the thread waits at most 200 × 5 ms, about one second, for the
    // watch to deliver version 300.
    for (int i = 0; i < 200 && last != QList<qint32>{kWrites}; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        take();
    }
    EXPECT_EQ(last, (QList<qint32>{kWrites}));
    // taken > 0 shows the watch delivered at least one update, so the result does not rest on the
    // thread's own reads alone.
    EXPECT_GT(taken, 0);
}

} // namespace
} // namespace veltra::engine::test
