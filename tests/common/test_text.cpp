/*
 * Tests the text helpers that format times of day, lengths and two-digit fields, and the
 * calculated columns of a library row. The cases pin down their wrap-around and cut-off rules with
 * worked numbers.
 */
#include "common/libraryrow.h"
#include "common/text.h"

#include <gtest/gtest.h>

using namespace veltra;

// The day value is a day count plus a fraction of a day, and only the fraction is shown.
// 0.999999999 of a day is 86399.9999 seconds, which rounds up to 86400 and wraps to 00:00:00.
TEST(Text, ClockTexts) {
    struct Case {
        bool seconds;
        double day;
        const char* want;
    };
    const Case cases[] = {
        {false, (7 * 60 + 5) / 1440.0, "07:05"},
        {true, (7 * 3600 + 5 * 60 + 9) / 86400.0, "07:05:09"},
        {false, 36526.0 + 0.3125, "07:30"}, // only the time of day counts
        {true, 0.999999999, "00:00:00"},    // rounds to the next midnight, wraps
        {true, (23 * 3600 + 59 * 60 + 59) / 86400.0, "23:59:59"},
        {false, 0.0, "00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUtime(c.seconds, c.day), QString::fromLatin1(c.want)) << c.want;
}

// Minutes and seconds only, with hours dropped: 3,725,000 ms is 62 min 5 s and gives "02:05".
// Parts of a second are cut, not rounded (599,999 gives 09:59). Values below one second, or
// negative, give 00:00.
TEST(Text, LengthTexts) {
    struct Case {
        qint64 ms;
        const char* want;
    };
    const Case cases[] = {
        {0, "00:00"},         {-5, "00:00"},          {999, "00:00"},
        {65'000, "01:05"},    {225'000, "03:45"},     {599'999, "09:59"},
        {3'725'000, "02:05"}, {61 * 60'000, "01:00"}, {3'600'000, "00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertSamples(c.ms), QString::fromLatin1(c.want)) << c.ms;
}

// Hours wrap within 0 to 23 and minutes, passed as minute + 100, within 0 to 59. One below the
// range shows the top value, and at or above the range shows 00.
TEST(Text, ZeroFillWrapsHoursAndMinutes) {
    struct Case {
        int n;
        const char* want;
    };
    const Case cases[] = {
        {0, "00"},   {7, "07"},   {23, "23"},  {24, "00"},  {-1, "23"}, // hours
        {100, "00"}, {105, "05"}, {159, "59"}, {160, "00"}, {99, "59"}, // minutes + 100
        {79, "00"},                                                     // still an hour: 79 >= 24
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZEROfill(c.n), QString::fromLatin1(c.want)) << c.n;
}

// A single digit is zero-padded, an empty string gives "0", and a longer string keeps its last two
// characters.
TEST(Text, Do2Str) {
    EXPECT_EQ(DO2str(QStringLiteral("5")), QStringLiteral("05"));
    EXPECT_EQ(DO2str(QStringLiteral("12")), QStringLiteral("12"));
    EXPECT_EQ(DO2str(QString()), QStringLiteral("0"));
    EXPECT_EQ(DO2str(QStringLiteral("123")), QStringLiteral("23"));
}

TEST(Text, CalculatedFieldsOfALibraryRow) {
    LibraryRow r;
    r.Title = QStringLiteral("A title that is longer than twenty-eight");
    r.Artist = QStringLiteral("Άλκηστις Πρωτοψάλτη");
    r.Kind = QStringLiteral("Λαϊκό");
    r.Start = 0;
    r.End = 0;
    EXPECT_EQ(r.length(), QStringLiteral("00:00"));
    // End before Start gives 00:00 rather than a negative length.
    r.Start = 5000;
    r.End = 4000;
    EXPECT_EQ(r.length(), QStringLiteral("00:00")); // End before Start
    r.Start = 1000;
    // 61 minutes shows as 01:00, with the same hour drop as ConvertSamples.
    r.End = 1000 + 61 * 60'000;
    EXPECT_EQ(r.length(), QStringLiteral("01:00"));

    // The 56-character line is the title cut to 28 characters, the artist cut to 18 (19 characters
    // become 18), then the kind padded to 10 characters from position 46.
    const QString line = r.gettitle();
    EXPECT_EQ(line.size(), 56);
    EXPECT_EQ(line.left(28), r.Title.left(28));
    EXPECT_EQ(artistColumn(line), QStringLiteral("Άλκηστις Πρωτοψάλτ"));
    EXPECT_EQ(line.mid(46), QStringLiteral("Λαϊκό     "));
}
