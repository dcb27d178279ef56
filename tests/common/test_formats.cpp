// Code page, day counts, date formats and day-file names.
#include "common/codepage.h"
#include "common/daycount.h"
#include "common/ini.h"
#include "common/installation.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <iconv.h>

using namespace veltra;

namespace {

// The system's own conversion table, to check ours against.
QString iconvFromCp1253(unsigned char byte, bool* defined) {
    // iconv_open returns (iconv_t)-1 when the system lacks the conversion. The EXPECT only records
    // that failure and does not stop the test.
    iconv_t cd = iconv_open("UTF-16LE", "CP1253");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in = static_cast<char>(byte);
    char16_t out[4] = {};
    char* inp = &in;
    auto* outp = reinterpret_cast<char*>(out);
    // One input byte and room for four UTF-16 units. A failed conversion marks the byte as
    // undefined in the system table, and out then stays zero.
    size_t inLeft = 1, outLeft = sizeof out;
    *defined = iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1);
    iconv_close(cd);
    // Only the first unit is returned, which is enough for a single byte of this code page.
    return QString(out[0]);
}

} // namespace

// An undefined byte must decode to U+FFFD. A defined byte must match the system table and encode
// back to the same single byte.
TEST(CodePage, EveryByteAgreesWithTheSystemTable) {
    for (int b = 0; b < 256; ++b) {
        bool defined = false;
        const QString want = iconvFromCp1253(static_cast<unsigned char>(b), &defined);
        const char byte = static_cast<char>(b);
        const QString got = fromCp1253(&byte, 1);
        if (!defined) {
            EXPECT_EQ(got, QString(QChar(0xFFFD))) << "byte " << b;
            continue;
        }
        EXPECT_EQ(got, want) << "byte " << b;
        EXPECT_EQ(toCp1253(got), QByteArray(1, byte)) << "byte " << b;
    }
}

TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // Each character outside the code page gives exactly one '?'. The emoji is two UTF-16 units
    // yet yields one '?', since six characters give six bytes.
    EXPECT_EQ(toCp1253(QStringLiteral("Aß€Ω😀ж")), QByteArray("A?\x80\xD9??"));
    // Each Greek letter, accented ones included, takes one byte.
    EXPECT_EQ(toCp1253(QStringLiteral("Καλημέρα")).size(), 8);
}

// Day 0 is 30 December 1899, and earlier dates get negative counts. 1 March 1900 is 61 because
// 1900 has no 29 February: 2 days to 1 January, plus 31 plus 28. Adding 0.75 tests that the time
// part is dropped rather than rounded up to the next day.
TEST(DayCount, DatesAndTimes) {
    struct Case {
        QDate date;
        double days;
    };
    const Case dates[] = {
        {QDate(1899, 12, 30), 0},     {QDate(1899, 12, 31), 1},     {QDate(1900, 3, 1), 61},
        {QDate(1999, 10, 10), 36443}, {QDate(2026, 12, 13), 46369}, {QDate(1899, 12, 1), -29},
    };
    for (const Case& c : dates) {
        EXPECT_EQ(dayCountOfDate(c.date), c.days) << c.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(dateOfDayCount(c.days + 0.75), c.date);
    }
    // Half past seven is 7.5 of 24 hours, which is 0.3125.
    EXPECT_DOUBLE_EQ(dayFractionOfTime(QTime(7, 30)), 0.3125);
    EXPECT_DOUBLE_EQ(dayFractionOfTime(QTime(12, 0)), 0.5);
    // every millisecond of a day survives the round trip through the fraction
    for (qint64 ms = 0; ms < kMsPerDay; ms += 997)
        ASSERT_EQ(msOfDayCount(dayFractionOfMs(ms)), ms) << ms;
    // The last millisecond of a day is checked on its own, since the step of 997 may not land on
    // it.
    EXPECT_EQ(msOfDayCount(dayFractionOfMs(kMsPerDay - 1)), kMsPerDay - 1);
    const QDateTime moment(QDate(2026, 12, 13), QTime(23, 59, 59, 999));
    // One millisecond before midnight is the moment most likely to round into the next day.
    EXPECT_EQ(dateTimeOfDayCount(dayCountOf(moment)), moment);
    // A count that is no number gives an invalid date.
    EXPECT_FALSE(dateOfDayCount(std::numeric_limits<double>::quiet_NaN()).isValid());
}

TEST(Installation, ShortDateFormatOfALocale) {
    struct Case {
        const char* locale;
        const char* format;
    };
    const Case cases[] = {
        {"el_GR", "d/M/yyyy"}, // two-digit year widened
        {"en_US", "M/d/yyyy"},   {"en_GB", "dd/MM/yyyy"},
        {"de_DE", "dd.MM.yyyy"}, {"C", "dd/MM/yyyy"}, // "d MMM yyyy": not all digits
        {"ja_JP", "yyyy/MM/dd"},
    };
    // On failure, the message also prints the locale's own short format, so a change in the locale
    // data is easy to tell apart from a change in the derivation.
    for (const Case& c : cases)
        EXPECT_EQ(Installation::deriveShortDateFormat(QLocale(QString::fromLatin1(c.locale))).toStdString(),
                  c.format)
            << c.locale << ": "
            << QLocale(QString::fromLatin1(c.locale)).dateFormat(QLocale::ShortFormat).toStdString();
    // In Qt's format strings 't' is the time zone, which must not appear in the derived long time
    // format.
    EXPECT_FALSE(Installation::deriveLongTimeFormat(QLocale(QStringLiteral("en_US"))).contains(u't'));
}

// A day file's name is the date in the short format with each '/' turned into 'S', for example
// d/M/yyyy on 5 March 1999 gives 5S3S1999.mus. Commercials use .spt, and the name must parse back
// to its date.
TEST(Installation, DayFileNamesAndTheirDates) {
    struct Case {
        const char* format;
        QDate date;
        const char* music;
    };
    const Case cases[] = {
        {"dd/MM/yyyy", QDate(1999, 10, 10), "10S10S1999.mus"},
        {"d/M/yyyy", QDate(1999, 3, 5), "5S3S1999.mus"},
        {"M/d/yyyy", QDate(2027, 1, 31), "1S31S2027.mus"},
        {"dd.MM.yyyy", QDate(2026, 12, 13), "13.12.2026.mus"}, // no "/", no "S"
    };
    const QDate today(2026, 12, 13);
    for (const Case& c : cases) {
        const Installation inst(QStringLiteral("/station"), QString::fromLatin1(c.format));
        const QString music = inst.dayFileName(c.date, DayKind::Music);
        EXPECT_EQ(music.toStdString(), c.music);
        QString spt = music;
        spt.replace(QStringLiteral(".mus"), QStringLiteral(".spt"));
        EXPECT_EQ(inst.dayFileName(c.date, DayKind::Commercials), spt);
        EXPECT_EQ(inst.dateOfDayFileName(music, today), c.date) << c.music;
        EXPECT_EQ(inst.dayFilePath(c.date, DayKind::Music), QStringLiteral("/station/data/") + music);
    }
    // The trailing slash is dropped from the folder. Names that are no date, including an
    // impossible day 32 of month 13 and an empty name, fall back to today.
    const Installation inst(QStringLiteral("/station/"), QStringLiteral("dd/MM/yyyy"));
    for (const char* name : {"backup.kvr", "undo.tmp", "wizard.kvr", "32S13S2026.mus", "", "copy"})
        EXPECT_EQ(inst.dateOfDayFileName(QString::fromLatin1(name), today), today) << name;
    EXPECT_EQ(inst.folder(), QStringLiteral("/station"));
}

TEST(Installation, ShortDateFormatIsPinnedInTheSettingsFile) {
    veltra::test::TempFolder dir;
    const QString ini = dir.file(QStringLiteral("radio.ini"));
    veltra::test::writeAll(ini, "[Mix Settings]\r\nseconds=5\r\n");
    // The first open derives d/M/yyyy from the Greek locale and pins it in radio.ini under
    // [Regional].
    const Installation greek = Installation::open(dir.path(), QLocale(QStringLiteral("el_GR")));
    EXPECT_EQ(greek.shortDateFormat(), QStringLiteral("d/M/yyyy"));
    // another program under another locale finds the pinned format
    const Installation us = Installation::open(dir.path(), QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(us.shortDateFormat(), QStringLiteral("d/M/yyyy"));
    // The pin keeps the file's CRLF endings, adds a blank line before the new section and leaves
    // the existing key untouched.
    EXPECT_EQ(veltra::test::readAll(ini), QByteArray("[Mix Settings]\r\nseconds=5\r\n\r\n[Regional]\r\n"
                                                     "short date format=d/M/yyyy\r\n"));
}
