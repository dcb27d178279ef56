// The text side of printing: the editor's list lines, print.tmp and logo.tmp, and the rows and titles of
// the pages cut from the work file.
#include "common/codepage.h"
#include "common/text.h"
#include "playout/print/programpages.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::print;
using veltra::test::TempFolder;

namespace {

// Builds one record at hour:minute: the zone is the time as a fraction of a day (8:00 gives
// 480/1440, one third) and the length is seconds in milliseconds from a start of 0.
ScheduleRecord track(int hour, int minute, int seconds, const QString& title,
                     const QString& artist = QStringLiteral("Artist"),
                     const QString& kind = QStringLiteral("Pop")) {
    ScheduleRecord r;
    r.key = 1;
    r.zone = (hour * 60 + minute) / 1440.0;
    r.start = 0;
    r.end = seconds * 1000;
    r.line = displayLine(title, artist, kind);
    r.file = QStringLiteral("/m/x.wav");
    return r;
}

// A work file: head lines and `tracks` track lines in one zone.
QStringList work(int tracks) {
    // The two head lines, a title and the day, are what writePrintTmp puts before the list lines.
    QStringList w{QStringLiteral("PROGRAM MUS"), QStringLiteral("12/02/1999")};
    for (int i = 0; i < tracks; ++i)
        w.append(QStringLiteral("08:00%1").arg(i + 1, 3, 10, QLatin1Char('0')) +
                 displayLine(QStringLiteral("Title %1").arg(i + 1), QStringLiteral("Artist"),
                             QStringLiteral("Pop")));
    return w;
}

} // namespace

// The records are out of time order on purpose: lines come out sorted by zone, but each keeps the
// number of its place in the given list, so C at 9:00 is 001 and A and Β are 002 and 003.
TEST(ProgramListLines, AsTheEditorListsThem) {
    const QList<ScheduleRecord> records = {track(9, 0, 135, QStringLiteral("C")),
                                           track(8, 0, 210, QStringLiteral("A")),
                                           track(8, 0, 240, QStringLiteral("Β"))};
    const QStringList lines = programListLines(records, DayKind::Commercials);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("08:00002A ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("08:00003Β ")));
    // Each zone ends with a rule line carrying its total: 210 + 240 seconds is 00:07:30, and C's
    // 135 seconds is 00:02:15.
    EXPECT_EQ(lines[2], QString(102, QLatin1Char(' ')) + QStringLiteral("00:07:30"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("09:00001C ")));
    EXPECT_EQ(lines[4], QString(102, QLatin1Char(' ')) + QStringLiteral("00:02:15"));
    EXPECT_EQ(lines[0].size(), 64);
    // The music program adds the next-rule mark.
    QList<ScheduleRecord> music = {track(7, 30, 60, QStringLiteral("A"))};
    music[0].next = 1;
    // A music line goes on past the 64 characters of a commercials line; with next set to 1 its
    // tail is the four code-page 1253 characters compared here.
    EXPECT_EQ(programListLines(music, DayKind::Music)[0].mid(64), fromCp1253(QByteArray("\x2E\xB0\x20\x95")));
}

TEST(ProgramPages, SixtyRowsAPageAndNumbersForTracksOnly) {
    struct Case {
        const char* name;
        QStringList work;
        int pages;
        int lastPageRows;
        const char* lastNumber;
    };
    QStringList withRule = work(3);
    // Inserted at index 3, after the two head lines and the first track, so the rule becomes the
    // second row.
    withRule.insert(3, QString(102, QLatin1Char(' ')) + QStringLiteral("00:03:00"));
    // 60 rows fill one page and the 61st starts a second; a rule row takes a row but no number, so
    // three tracks and a rule are four rows ending at 3; with no tracks there is still one empty
    // page.
    const Case cases[] = {
        {"60 tracks", work(60), 1, 60, "60"},    {"61 tracks", work(61), 2, 1, "61"},
        {"120 tracks", work(120), 2, 60, "120"}, {"a rule row among the tracks", withRule, 1, 4, "3"},
        {"no tracks", work(0), 1, 0, ""},
    };
    for (const Case& c : cases) {
        const QList<ProgramPage> pages = buildProgramPages(c.work, {}, QStringLiteral("dd/MM/yyyy"));
        ASSERT_EQ(pages.size(), c.pages) << c.name;
        EXPECT_EQ(pages.last().rows.size(), c.lastPageRows) << c.name;
        EXPECT_EQ(pages.last().pageLabel, QStringLiteral("Σελίδα %1").arg(c.pages)) << c.name;
        // An empty last page has no row to read a number from.
        if (c.lastPageRows > 0) {
            EXPECT_EQ(pages.last().rows.last().aa, QString::fromLatin1(c.lastNumber)) << c.name;
        }
    }
    const QList<ProgramPage> ruled = buildProgramPages(withRule, {}, QStringLiteral("dd/MM/yyyy"));
    const ProgramRow& rule = ruled[0].rows[1];
    EXPECT_TRUE(rule.rule);
    // A rule row is drawn as dashes: nine in the number column and 51 in the title column.
    EXPECT_EQ(rule.aa, QStringLiteral("---------"));
    EXPECT_EQ(rule.titlos, QString(51, QLatin1Char('-')));
    // Numbering goes on at 2 after the rule.
    EXPECT_EQ(ruled[0].rows[2].aa, QStringLiteral("2"));
    const ProgramRow& first = ruled[0].rows[0];
    EXPECT_EQ(first.vra, QStringLiteral("08:00"));
    EXPECT_EQ(first.titlos, QStringLiteral("Title 1"));
    EXPECT_EQ(first.artist, QStringLiteral("Artist"));
    EXPECT_EQ(first.kind, QStringLiteral("Pop"));
}

TEST(ProgramPages, TheTitleAndItsDates) {
    struct Case {
        const char* name;
        bool from, to;
        const char* title;
    };
    // From alone puts its date in place of the day's; To counts only with From, so To alone leaves
    // the day's date.
    const Case cases[] = {
        {"neither", false, false, "PROGRAM COMMERCIALS (12/02/1999)"},
        {"From only", true, false, "PROGRAM COMMERCIALS (01/02/1999)"},
        {"From and To", true, true, "PROGRAM COMMERCIALS (01/02/1999 - 28/02/1999)"},
        {"To only", false, true, "PROGRAM COMMERCIALS (12/02/1999)"},
    };
    for (const Case& c : cases) {
        PrintOptions o;
        o.fromChecked = c.from;
        o.from = QDate(1999, 2, 1);
        o.toChecked = c.to;
        o.to = QDate(1999, 2, 28);
        const QStringList w{titleLine(DayKind::Commercials), QStringLiteral("12/02/1999")};
        EXPECT_EQ(buildProgramPages(w, o, QStringLiteral("dd/MM/yyyy"))[0].title,
                  QString::fromLatin1(c.title))
            << c.name;
    }
    EXPECT_EQ(titleLine(DayKind::Music), QStringLiteral("PROGRAM MUSIC"));
}

TEST(ProgramWorkFiles, PrintTmpAndLogoTmp) {
    TempFolder dir;
    // d/M/yyyy writes the day as 12/2/1999, with no leading zeros.
    const Installation inst(dir.path(), QStringLiteral("d/M/yyyy"));
    writePrintTmp(inst, DayKind::Music, QDate(1999, 2, 12), {QStringLiteral("08:00001Τίτλος")});
    // print.tmp is UTF-8 with CRLF line ends; readPrintTmp gives its lines back without them.
    EXPECT_EQ(test::readAll(dir.file(QStringLiteral("print.tmp"))),
              QByteArray("PROGRAM MUSIC\r\n12/2/1999\r\n08:00001") + QStringLiteral("Τίτλος").toUtf8() +
                  "\r\n");
    EXPECT_EQ(*readPrintTmp(inst), (QStringList{QStringLiteral("PROGRAM MUSIC"), QStringLiteral("12/2/1999"),
                                                QStringLiteral("08:00001Τίτλος")}));

    // No logo.tmp yet, so there is no comment to load.
    EXPECT_FALSE(loadComment(inst));
    // An empty middle line survives the round trip.
    saveComment(inst, {QStringLiteral("Ραδιόφωνο 99,5"), QString(), QStringLiteral("line 3")});
    EXPECT_EQ(*loadComment(inst),
              (QStringList{QStringLiteral("Ραδιόφωνο 99,5"), QString(), QStringLiteral("line 3")}));
    // A comment file of the station's old system, in the Greek code page.
    test::writeAll(dir.file(QStringLiteral("logo.tmp")), toCp1253(QStringLiteral("Καλημέρα\r\n")));
    // A code-page 1253 file loads as the same Greek text a UTF-8 one would.
    EXPECT_EQ(*loadComment(inst), QStringList{QStringLiteral("Καλημέρα")});
}
