// The dates and times texts of the wizard (their grammar as a table of cases), the quick-fill texts and the
// confirmation question.
#include "playout/wizard/wizardtexts.h"

#include <gtest/gtest.h>

using namespace veltra::wizard;

namespace {

const QDate kToday(1999, 3, 10);
const QTime kNow(14, 27, 5);

QString timesOf(const QList<QTime>& times) {
    QStringList t;
    for (const QTime& x : times)
        t.append(x.toString(QStringLiteral("HH:mm:ss")));
    return t.join(QLatin1Char(' '));
}

QString datesOf(const QList<QDate>& dates) {
    QStringList t;
    for (const QDate& x : dates)
        t.append(x.toString(Qt::ISODate));
    return t.join(QLatin1Char(' '));
}

} // namespace

TEST(WizardTimes, Grammar) {
    struct Case {
        const char* text;
        const char* times;
    };
    const Case cases[] = {
        {"10,11:30", "10:00:00 11:30:00"},
        {"10,,25,11", "10:00:00 11:00:00"},
        {"", "14:27:05"},
        {",,", "14:27:05"},
        {"25,x,12:60", "14:27:05"},
        {" 7 , 8:05:30 ,00:45,", "07:00:00 08:05:30 00:45:00"},
        {"1:2:3:4,23:59", "23:59:00"},
        {"-1,+2,3", "03:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timesOf(splitHOUR(QString::fromUtf8(c.text), kNow)), QString::fromLatin1(c.times))
            << c.text;
}

TEST(WizardTimes, QuickFillButtons) {
    // "Even hours" writes the odd hours, as the program always did.
    EXPECT_EQ(quickFillCaption(6), QStringLiteral("Even hours"));
    QStringList hours;
    for (const QTime& t : splitHOUR(quickFillText(6), kNow))
        hours.append(QString::number(t.hour()));
    EXPECT_EQ(hours.join(QLatin1Char(',')), QStringLiteral("1,3,5,7,9,11,13,15,17,19,21,23"));
    EXPECT_EQ(splitHOUR(quickFillText(0), kNow).size(), 24);
    EXPECT_EQ(splitHOUR(quickFillText(0), kNow).last(), QTime(0, 45));
    EXPECT_EQ(quickFillText(8), QString());
    EXPECT_EQ(quickFillCaption(8), QStringLiteral("Delete hours"));
}

TEST(WizardTimes, AtMostHundredEntriesAndTheFirst255Characters) {
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many.append(QString::number(i % 24));
    // 255 characters hold 105 items of "h," or "hh,"; only 100 become entries.
    const QList<QTime> times = splitHOUR(many.join(QLatin1Char(',')), kNow);
    EXPECT_EQ(times.size(), 100);
    // 127 items of "1," within the 255 characters: 100 entries, and every one counted.
    int given = 0;
    EXPECT_EQ(splitHOUR(QStringLiteral("1,").repeated(127), kNow, &given).size(), 100);
    EXPECT_EQ(given, 127);
    // An item past the 255th character does not count.
    EXPECT_EQ(splitHOUR(QString(255, QLatin1Char(',')) + QStringLiteral("12"), kNow), QList<QTime>{kNow});
}

TEST(WizardDates, Grammar) {
    struct Case {
        const char* format;
        const char* text;
        const char* dates;
    };
    const Case cases[] = {
        {"dd/MM/yyyy", "12/2,13,14/5/1999,15", "1999-02-12 1999-02-13 1999-05-14 1999-05-15"},
        {"dd/MM/yyyy", "12/2,13", "1999-02-12 1999-02-13"},
        {"dd/MM/yyyy", "", "1999-03-10"},
        {"dd/MM/yyyy", "x,,32", "1999-03-10"},
        // A day alone takes the month and year of the date before it, across the turn of a year too.
        {"dd/MM/yyyy", "30/12/2000,31", "2000-12-30 2000-12-31"},
        {"dd/MM/yyyy", "30/12,31,1/1/2000,2,3", "1999-12-30 1999-12-31 2000-01-01 2000-01-02 2000-01-03"},
        // An item that is no date leaves the running month as it was.
        {"dd/MM/yyyy", "31/2,5", "1999-03-05"},
        {"d/M/yyyy", "1-4-2001, 2", "2001-04-01 2001-04-02"},
        {"dd/MM/yy", "1/1/05", "2005-01-01"},
        {"dd.MM.yyyy", "3.4.2002,4", "2002-04-03 2002-04-04"},
        // Month before day: the running month joins a day alone in its own place.
        {"M/d/yyyy", "2/12,13", "1999-02-12 1999-02-13"},
        {"yyyy-MM-dd", "2001-07-09,10", "2001-07-09 2001-07-10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(datesOf(splitDATE(QString::fromUtf8(c.text), kToday, QString::fromLatin1(c.format))),
                  QString::fromLatin1(c.dates))
            << c.format << " " << c.text;
}

TEST(WizardDates, AtMostHundredEntries) {
    const QList<QDate> dates =
        splitDATE(QStringLiteral("5,").repeated(120), kToday, QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(dates.size(), 100);
    int given = 0;
    splitDATE(QStringLiteral("5,").repeated(120), kToday, QStringLiteral("dd/MM/yyyy"), &given);
    EXPECT_EQ(given, 120) << "every date of the text is counted";
}

TEST(WizardConfirmation, TheQuestionAskedBeforeWriting) {
    const QString text = confirmationText({QDate(1999, 2, 12), QDate(1999, 2, 13)},
                                          {QTime(10, 0), QTime(11, 30, 20)}, QStringLiteral("d/M/yyyy"));
    EXPECT_EQ(text,
              QStringLiteral("Dates:12/2/1999, 13/2/1999\nTime:10:00, 11:30\n"
                             "Selected audio tracks will added to the above dates & hours. Are you sure?"));
    EXPECT_EQ(message(11), QStringLiteral("Next Step"));
    EXPECT_EQ(message(22), QStringLiteral("Creating"));
}
