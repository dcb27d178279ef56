// veltra-files run as the engineer runs it, on files made here. The sample day and history files stay in
// the build folder (demo-files/) for the README's demonstration.
#include "common/history.h"
#include "common/schedule.h"
#include "common/text.h"
#include "support/tempdir.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace veltra;

namespace {

// Exit status and the two output streams of one run of veltra-files, kept apart so a test can
// check stdout and stderr separately.
struct ToolRun {
    int status;
    QString out, err;
};

// Starts the tool from the build folder named by VELTRA_TEST_BIN, with no working folder set. A
// run that is still going after 30 s fails the test, but whatever was read is still returned.
ToolRun veltraFiles(const QStringList& args) {
    QProcess p;
    p.start(QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/tools/veltra-files"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Files written here outlive the test, unlike those in a TempFolder, so each test removes its file
// first.
QString demoFolder() {
    return QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/demo-files");
}

// Builds one day-file record of a two-minute-odd song. `zone` is the time of day as a fraction of
// a day, and `line` is three fixed-width columns of 28, 18 and 10 characters (56 in all).
ScheduleRecord song(qint32 key, const QString& title, const QString& artist, int hh, int mm, quint8 next) {
    ScheduleRecord r;
    r.key = key;
    // Minutes since midnight over 1440; for 07:30 that is 450 / 1440 = 0.3125, and for 23:59 it is
    // 1439 / 1440.
    r.zone = (hh * 60 + mm) / 1440.0;
    r.next = next;
    r.file = QStringLiteral("/srv/veltra/_Laika/%1.wav").arg(key);
    r.start = 250;
    r.end = 183250;
    r.line = padOrCut(title, 28) + padOrCut(artist, 18) + padOrCut(QStringLiteral("Laika"), 10);
    return r;
}

} // namespace

// ADDaTRACK appends, and the file stays in demo-files between runs, so it is removed first;
// without that, the record count would grow on every run.
TEST(VeltraFiles, DumpsADayFile) {
    const QString path = demoFolder() + QStringLiteral("/data/13S12S2026.mus");
    QFile::remove(path);
    // Greek title and artist: dump must print the fixed-width line unchanged, as the exact
    // comparison of the second line shows.
    ADDaTRACK(path, song(12, QStringLiteral("Σαν σήμερα"), QStringLiteral("Καζαντζίδης"), 7, 30, 0));
    // A tab inside a title; dump must write it as backslash-t so the row keeps its eight columns.
    ADDaTRACK(path, song(7, QStringLiteral("Tab\there"), QStringLiteral("Artist"), 7, 30, 1));
    ADDaTRACK(path, song(31, QStringLiteral("Last"), QStringLiteral("Artist"), 23, 59, 0));

    const ToolRun r = veltraFiles({QStringLiteral("dump"), path});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, leaving the header plus one
    // row per record.
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("record\tkey\tzone\tnext\tfile\tstart\tend\tline"));
    // Records are numbered from 1, and the zone prints as HH:MM (0.3125 becomes 07:30).
    EXPECT_EQ(lines[1],
              QStringLiteral("1\t12\t07:30\t0\t/srv/veltra/_Laika/12.wav\t250\t183250\t") +
                  song(12, QStringLiteral("Σαν σήμερα"), QStringLiteral("Καζαντζίδης"), 7, 30, 0).line);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2\t7\t07:30\t1\t"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("Tab\\there"))); // one line, its columns intact
    // Seven tabs mean eight columns, the same as the header.
    EXPECT_EQ(lines[2].count(u'\t'), 7);
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("3\t31\t23:59\t0\t")));

    // check reports on stdout and exits 0 when it finds no problem.
    const ToolRun c = veltraFiles({QStringLiteral("check"), path});
    EXPECT_EQ(c.status, 0) << c.out.toStdString();
    EXPECT_TRUE(c.out.contains(QStringLiteral("day file, 3 records, 0 problem(s)"))) << c.out.toStdString();
}

// ADDtoHistory appends as well, so the kept file is removed before the three plays are written.
TEST(VeltraFiles, DumpsAHistoryFile) {
    const QString path = demoFolder() + QStringLiteral("/history.kvr");
    QFile::remove(path);
    // The lookup gives the columns for each key. Diskos, Stixoyrgos and Synueths come out under
    // cd, songwriter and composer.
    const LibraryLookup library = [](qint32 key) -> std::optional<LibraryRow> {
        LibraryRow row;
        row.Aa = key;
        row.Title = QStringLiteral("Τραγούδι %1").arg(key);
        row.Artist = QStringLiteral("Artist");
        row.Diskos = QStringLiteral("CD");
        row.Stixoyrgos = QStringLiteral("Lyrics");
        row.Synueths = QStringLiteral("Music");
        return row;
    };
    const QDate day(2026, 12, 13);
    // kSong, kCommercial and kJingle dump as kinds 0, 1 and 2. Milliseconds survive, so 5 ms
    // prints as .005.
    ADDtoHistory(path, library, 12, kSong, QDateTime(day, QTime(7, 30, 0, 5)));
    ADDtoHistory(path, library, 40, kCommercial, QDateTime(day, QTime(7, 33, 12, 480)));
    ADDtoHistory(path, library, 3, kJingle, QDateTime(day, QTime(23, 59, 59, 999)));

    // With or without --history the output must be the same.
    for (const QStringList& args : {QStringList{QStringLiteral("dump"), path},
                                    QStringList{QStringLiteral("dump"), QStringLiteral("--history"), path}}) {
        const ToolRun r = veltraFiles(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  QStringLiteral("kind\tkey\tdate\ttime\ttitle\tartist\tcd\tsongwriter\tcomposer\n"
                                 "0\t12\t2026-12-13\t07:30:00.005\tΤραγούδι 12\tArtist\tCD\tLyrics\tMusic\n"
                                 "1\t40\t2026-12-13\t07:33:12.480\tΤραγούδι 40\tArtist\tCD\tLyrics\tMusic\n"
                                 "2\t3\t2026-12-13\t23:59:59.999\tΤραγούδι 3\tArtist\tCD\tLyrics\tMusic\n"));
    }
    // Under another name the content tells it is a history file.
    const QString copy = demoFolder() + QStringLiteral("/played.log");
    // QFile::copy does not overwrite an existing file, so the copy left by an earlier run goes
    // first.
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(path, copy));
    // The .log name gives no hint, so the tool must tell a history file from its bytes.
    EXPECT_TRUE(veltraFiles({QStringLiteral("dump"), copy}).out.startsWith(QStringLiteral("kind\t")));
}

// One good record and one with three impossible values. A zone of 1.5 is past midnight, next rule
// 7 is unknown, and an end of 10 ms comes before the start of 250 ms.
TEST(VeltraFiles, CheckReportsCutRecordsAndImpossibleValues) {
    veltra::test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("1S1S2027.spt"));
    ScheduleRecord bad = song(5, QStringLiteral("x"), QStringLiteral("y"), 8, 0, 0);
    bad.zone = 1.5;
    bad.next = 7;
    bad.end = 10;
    ADDaTRACK(path, song(4, QStringLiteral("ok"), QStringLiteral("y"), 8, 0, 0));
    ADDaTRACK(path, bad);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // 100 bytes are fewer than one 344-byte record, so they form a third record cut short;
        // only 2 whole records are counted and check exits 1.
        f.write(QByteArray(100, 'z'));
    }
    const ToolRun c = veltraFiles({QStringLiteral("check"), path});
    EXPECT_EQ(c.status, 1);
    for (const char* what : {"record 2: zone 1.5 is no time of day", "record 2: next rule 7",
                             "record 2: end 10 ms is before start 250 ms",
                             "record 3 cut short: 100 of 344 bytes", "day file, 2 records"})
        EXPECT_TRUE(c.out.contains(QString::fromUtf8(what))) << what << "\n" << c.out.toStdString();
    // The good record must draw no problem line.
    EXPECT_FALSE(c.out.contains(QStringLiteral("record 1:")));

    // dump still shows the whole records
    const ToolRun d = veltraFiles({QStringLiteral("dump"), path});
    // dump still exits 0: a header and the 2 whole records make 3 lines, and the cut record is
    // reported on stderr only.
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out.count(u'\n'), 3);
    EXPECT_TRUE(d.err.contains(QStringLiteral("cut short"))) << d.err.toStdString();
}

// Status 2 is for a file that cannot be read (missing, or "/", a folder), status 1 for bad
// arguments. Each message goes to stderr.
TEST(VeltraFiles, ClearErrors) {
    struct Case {
        QStringList args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{QStringLiteral("dump"), QStringLiteral("/nonexistent/x.mus")},
         2,
         "/nonexistent/x.mus: no such file"},
        {{QStringLiteral("check"), QStringLiteral("/")}, 2, "cannot read it"},
        {{QStringLiteral("name"), QStringLiteral("2026-02-30"), QStringLiteral("mus")}, 1, "is no date"},
        {{QStringLiteral("name"), QStringLiteral("2026-02-03"), QStringLiteral("wav")},
         1,
         "is no program kind"},
        {{QStringLiteral("frobnicate")}, 1, "usage:"},
        {{}, 1, "usage:"},
    };
    for (const Case& c : cases) {
        const ToolRun r = veltraFiles(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
    const ToolRun ok =
        veltraFiles({QStringLiteral("name"), QStringLiteral("1999-10-10"), QStringLiteral("spt")});
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(ok.out.endsWith(QStringLiteral(".spt\n")));
}
