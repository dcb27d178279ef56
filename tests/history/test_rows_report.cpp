// The viewer's row lines, the titles of the kind combinations and the page rules of the printed report.
#include "history/model/historyreport.h"
#include "history/model/historytexts.h"
#include "historyfixture.h"

#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::hist;
using veltra::test::entry;
using veltra::test::songs;

namespace {
// The one day that every entry and the report's own date use, so the expected date texts can be
// written out in full.
const QDate kDay(2024, 3, 5);
// This format always gives exactly 8 characters, which is the width of the time column. Most cases
// therefore need no padding.
const QString kTime24 = QStringLiteral("HH:mm:ss");

// The report settings take the selection, the report's day, the printed date (the next day), the
// date format and the time format. With "dd/MM/yyyy" these give "05/03/2024" and "06/03/2024" in
// LabelsOfEachPage. Without an argument, a value-initialised KindSelection is passed.
ReportSettings settings(KindSelection selection = {}) {
    return {selection, kDay, QDate(2024, 3, 6), QStringLiteral("dd/MM/yyyy"), kTime24};
}
} // namespace

// The row line has fixed widths: time 8, title 30, artist 30, CD 20, lyricist 30, composer 30,
// then one kind digit, so 8+30+30+20+30+30+1 = 149 characters for every case.
TEST(RowLine, FixedColumns) {
    // Exactly the title width, so the title column gets no padding and the artist column starts
    // right after the last character.
    const QString thirty = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    struct Case {
        const char* name;
        HistoryRecord record;
        QString timeFormat;
        QString want;
    };
    // An error entry keeps its title but has every later text field emptied, so the line shows
    // blanks from the artist column to the composer column.
    HistoryRecord error = entry(kDay, QTime(23, 59, 58), kCommercial, QStringLiteral("***ERROR***"));
    // Clearing these four fields is what turns each column after the title into spaces in the
    // expected line.
    error.Artist = error.Diskos = error.Stixoyrgos = error.Synueths = QString();
    // Non-Latin text must pad to the same 30-character columns; the second argument to entry fills
    // the artist column.
    HistoryRecord greek =
        entry(kDay, QTime(7, 5, 9), kJingle, QStringLiteral("Νύχτα"), QStringLiteral("Χορωδία"));
    // Thirty spaces fill each empty 30-wide column; filler.left(20) fills the 20-wide CD column.
    const QString filler = QString(30, QLatin1Char(' '));
    // Fields that are not passed to entry come out as Artist, CD, Lyricist and Composer. The last
    // digit is 0 for a song, 1 for a commercial and 2 for a jingle. "H:mm" gives "9:07", which is
    // padded with four spaces to 8. "h:mm:ss AP" would be longer than 8 characters, so the line
    // falls back to "21:07:03" instead of cutting the hour off.
    const Case cases[] = {
        {"a 30-character title fills its column", entry(kDay, QTime(6, 0, 1), kSong, thirty), kTime24,
         QStringLiteral("06:00:01") + thirty + QStringLiteral("Artist").leftJustified(30) +
             QStringLiteral("CD").leftJustified(20) + QStringLiteral("Lyricist").leftJustified(30) +
             QStringLiteral("Composer").leftJustified(30) + QStringLiteral("0")},
        {"an error entry has empty columns after its title", error, kTime24,
         QStringLiteral("23:59:58") + QStringLiteral("***ERROR***").leftJustified(30) + filler +
             filler.left(20) + filler + filler + QStringLiteral("1")},
        {"Greek text and the jingle digit", greek, kTime24,
         QStringLiteral("07:05:09") + QStringLiteral("Νύχτα").leftJustified(30) +
             QStringLiteral("Χορωδία").leftJustified(30) + QStringLiteral("CD").leftJustified(20) +
             QStringLiteral("Lyricist").leftJustified(30) + QStringLiteral("Composer").leftJustified(30) +
             QStringLiteral("2")},
        {"a short time format is filled to 8", entry(kDay, QTime(9, 7), kSong, QStringLiteral("T")),
         QStringLiteral("H:mm"),
         QStringLiteral("9:07    ") + QStringLiteral("T").leftJustified(30) +
             QStringLiteral("Artist").leftJustified(30) + QStringLiteral("CD").leftJustified(20) +
             QStringLiteral("Lyricist").leftJustified(30) + QStringLiteral("Composer").leftJustified(30) +
             QStringLiteral("0")},
        {"a 12-hour time too long for 8 keeps its hour",
         entry(kDay, QTime(21, 7, 3), kSong, QStringLiteral("T")), QStringLiteral("h:mm:ss AP"),
         QStringLiteral("21:07:03") + QStringLiteral("T").leftJustified(30) +
             QStringLiteral("Artist").leftJustified(30) + QStringLiteral("CD").leftJustified(20) +
             QStringLiteral("Lyricist").leftJustified(30) + QStringLiteral("Composer").leftJustified(30) +
             QStringLiteral("0")},
    };
    // Each case checks the length, the exact text, and that rowKind reads the entry's kind back
    // from the line text alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = rowLine(c.record, c.timeFormat);
        EXPECT_EQ(line.size(), kRowLineLength);
        EXPECT_EQ(line, c.want);
        EXPECT_EQ(rowKind(line), c.record.EntryKind);
    }
}

// Each kind has its own row colour in the viewer.
TEST(RowLine, ColoursByKind) {
    EXPECT_EQ(rowColour(kSong), 0x388AA9u);
    EXPECT_EQ(rowColour(kCommercial), 0xFF0000u);
    EXPECT_EQ(rowColour(kJingle), 0x0000FFu);
}

// Titles join the chosen kinds: music and commercials with ", " and jingles with " & ". Choosing
// no kind gives an empty title.
TEST(ReportTitle, EveryCombinationOfKinds) {
    struct Case {
        KindSelection s;
        const char* want;
    };
    const Case cases[] = {
        {{true, true, true}, "MUSIC, COMMERCIALS & JINGLES"},
        {{true, true, false}, "MUSIC, COMMERCIALS"},
        {{true, false, true}, "MUSIC & JINGLES"},
        {{false, true, true}, "COMMERCIALS & JINGLES"},
        {{true, false, false}, "MUSIC"},
        {{false, true, false}, "COMMERCIALS"},
        {{false, false, true}, "JINGLES"},
        {{false, false, false}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reportTitle(c.s), QString::fromLatin1(c.want));
}

// The table holds 17 texts, and shelp(16) and shelp(17) both give an empty string.
TEST(StringTable, SeventeenLinesWithTheirBlanks) {
    EXPECT_EQ(stringTable().size(), 17);
    EXPECT_EQ(shelp(kTextExecutedAt), QStringLiteral(" THAT EXECUTED AT "));
    EXPECT_EQ(shelp(kTextInsertDiskette), QStringLiteral("Insert diskette and press OK when you ready"));
    EXPECT_EQ(shelp(16), QString());
    EXPECT_EQ(shelp(17), QString());
}

// A page holds a heading and up to 65 rows, so 66 lines. Sixty-six songs make 1+65 on the first
// page and 1 on the second. 131 songs make 1+65, then 66 rows on a page without a heading. No
// entries give no pages at all.
TEST(ReportPages, PageBreaks) {
    struct Case {
        const char* name;
        int songs;
        QList<int> linesPerPage;
    };
    const Case cases[] = {
        {"10 songs give one page of 11 lines", 10, {11}},
        {"65 songs fill one page of 66 lines and nothing more", 65, {66}},
        {"66 songs go on to a second page without a new heading", 66, {66, 1}},
        {"131 songs: two full pages, the second without a heading", 131, {66, 66}},
        {"no entries print nothing", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ReportPage> pages = layoutReport(songs(kDay, c.songs), settings());
        QList<int> got;
        for (const ReportPage& p : pages)
            got.append(int(p.lines.size()));
        EXPECT_EQ(got, c.linesPerPage);
        // Only the first page opens with a heading when the kind does not change.
        for (qsizetype i = 1; i < pages.size(); ++i)
            EXPECT_FALSE(pages[i].lines.first().heading);
    }
}

// The lines are: song heading 0, two songs, commercial heading 3, the spot, song heading 5, a
// song, jingle heading 7, the jingle, so 9 lines in all.
TEST(ReportPages, HeadingAtEveryChangeOfKind) {
    QList<HistoryRecord> day = songs(kDay, 2);
    day.append(entry(kDay, QTime(7, 0), kCommercial, QStringLiteral("Spot"), QStringLiteral("Customer")));
    day.append(songs(kDay, 1, QTime(7, 1)));
    day.append(entry(kDay, QTime(7, 5), kJingle, QStringLiteral("Jingle")));
    const QList<ReportPage> pages = layoutReport(day, settings({true, true, true}));
    ASSERT_EQ(pages.size(), 1);
    const QList<ReportLine>& l = pages[0].lines;
    ASSERT_EQ(l.size(), 9);
    QList<int> headings;
    for (int i = 0; i < l.size(); ++i)
        if (l[i].heading) headings.append(i);
    EXPECT_EQ(headings, (QList<int>{0, 3, 5, 7}));
    EXPECT_EQ(l[0], headingLine(kSong));
    // A heading's six columns are labels padded with dashes. A commercial heading says CUSTOMER in
    // column 2, where a jingle heading says ARTIST.
    EXPECT_EQ(l[3].p[0], QStringLiteral("COMMERCIALS-------"));
    EXPECT_EQ(l[3].p[2], QStringLiteral("----CUSTOMER-----------------"));
    EXPECT_EQ(l[3].p[3], QString(29, QLatin1Char('-')));
    EXPECT_EQ(l[3].p[4], QString(30, QLatin1Char('-')));
    EXPECT_EQ(l[3].p[5], QString(28, QLatin1Char('-')));
    EXPECT_EQ(l[7].p[0], QStringLiteral("JINGLES----------------"));
    EXPECT_EQ(l[7].p[2], QStringLiteral("-------ARTIST-----------------------"));
    // A row's p holds only its six text fields, from the time to the composer; the kind digit is
    // not among them.
    EXPECT_EQ(l[4].p, (std::array<QString, 6>{QStringLiteral("07:00:00"), QStringLiteral("Spot"),
                                              QStringLiteral("Customer"), QStringLiteral("CD"),
                                              QStringLiteral("Lyricist"), QStringLiteral("Composer")}));
}

// The limit is checked before each entry. The first commercial comes after 65 lines, so it still
// goes on this page with its own heading, and the page reaches 67 lines.
TEST(ReportPages, SixtySevenLinesWhenTheCrossingEntryBringsAHeading) {
    QList<HistoryRecord> day = songs(kDay, 64); // heading + 64 = 65 lines: not yet over the limit
    day.append(entry(kDay, QTime(8, 0), kCommercial, QStringLiteral("Spot")));
    day.append(entry(kDay, QTime(8, 1), kCommercial, QStringLiteral("Spot 2")));
    const QList<ReportPage> pages = layoutReport(day, settings());
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].lines.size(), 67);
    EXPECT_EQ(pages[1].lines.size(), 1);
    EXPECT_FALSE(pages[1].lines[0].heading); // the commercials go on without a new heading
}

// Seventy songs make two pages. Each page repeats the title with the day and the printed date, and
// only the page number changes, counted from 1.
TEST(ReportPages, LabelsOfEachPage) {
    const QList<ReportPage> pages = layoutReport(songs(kDay, 70), settings({true, false, true}));
    ASSERT_EQ(pages.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pages[i].epik, QStringLiteral("MUSIC & JINGLES THAT EXECUTED AT 05/03/2024"));
        EXPECT_EQ(pages[i].ekd, QStringLiteral("Printed: 06/03/2024"));
        EXPECT_EQ(pages[i].sel, QStringLiteral("Page: %1").arg(i + 1));
    }
}
