/*
 * Parses the operator's comma-separated date and time texts into lists of QDate and QTime,
 * supplies the fixed quick-fill texts of the times page, and builds the confirmation question from
 * editor help lines. Both parsers share the same helpers: items cuts the text to kMaxTextLength
 * and splits it at commas, number turns each field into a value or -1, and fieldOrder and
 * separatorOf read the short date format. splitDATE carries a running month and year from item to
 * item, so its items are read strictly left to right. Both parsers cap their list at
 * kMaxListEntries while still counting in given, and both fall back to a single entry when nothing
 * parses.
 */
#include "playout/wizard/wizardtexts.h"

#include "playout/editor/editortexts.h"

#include <array>

namespace veltra::wizard {

namespace {

// A whole number of one to four digits; -1 otherwise.
int number(const QString& text) {
    // The four-character limit keeps n at most 9999, so the sum cannot overflow. An empty field,
    // such as the one in "12:", gives -1, so that item is skipped.
    if (text.isEmpty() || text.size() > 4) return -1;
    int n = 0;
    for (QChar c : text) {
        // isDigit also accepts digits of other scripts; the check above 127 keeps only ASCII '0'
        // to '9', so subtracting '0' always gives 0 to 9.
        if (!c.isDigit() || c.unicode() > 127) return -1;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

QStringList items(const QString& text) {
    // Characters past kMaxTextLength are dropped before splitting, so an item cut at the limit is
    // parsed in its cut form. The trailing comma of every quick-fill text leaves an empty last
    // item, which number rejects.
    return text.left(kMaxTextLength).split(QLatin1Char(','));
}

// The order of the day ('d'), month ('M') and year ('y') fields in a short date format.
QString fieldOrder(const QString& format) {
    // Each letter is kept once, at its first appearance: "dd/MM/yyyy" gives "dMy", "M/d/yyyy"
    // gives "Mdy" and "yyyy-MM-dd" gives "yMd".
    QString order;
    for (QChar c : format)
        if ((c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) && !order.contains(c))
            order.append(c);
    // A format lacking any of the three letters falls back to day, month, year.
    return order.size() == 3 ? order : QStringLiteral("dMy");
}

// The first non-letter is taken as the separator: "dd.MM.yyyy" gives '.'. A format made only of
// letters gives '/'.
QChar separatorOf(const QString& format) {
    for (QChar c : format)
        if (!c.isLetter()) return c;
    return QLatin1Char('/');
}

} // namespace

// Only the listed numbers are passed on to editor::Fhelp; any other n gives an empty string.
QString message(int n) {
    switch (n) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 22:
        return editor::Fhelp(n);
    default:
        return {};
    }
}

QList<QTime> splitHOUR(const QString& text, const QTime& now, int* given) {
    // given is reset first, so it counts only this call's valid items.
    if (given) *given = 0;
    QList<QTime> times;
    for (const QString& raw : items(text)) {
        const QStringList parts = raw.trimmed().split(QLatin1Char(':'));
        // More than three colon parts, as in "1:2:3:4", cannot be a time, so the item is skipped.
        if (parts.size() > 3) continue;
        // Parts not typed stay 0: "10" becomes 10:00:00 and "12:30" becomes 12:30:00.
        int hms[3] = {0, 0, 0};
        bool ok = true;
        for (qsizetype i = 0; i < parts.size() && ok; ++i) {
            hms[i] = number(parts[i]);
            ok = hms[i] >= 0;
        }
        if (!ok) continue;
        const QTime t(hms[0], hms[1], hms[2]);
        // QTime refuses out-of-range values, so "25" or "10:60" is skipped here instead of being
        // wrapped.
        if (!t.isValid()) continue;
        // given counts every valid time, including those past the cap. A caller can therefore see
        // that more than kMaxListEntries were typed, while the list holds only the first ones.
        if (given) ++*given;
        if (times.size() < kMaxListEntries) times.append(t);
    }
    // When no item is valid, the list holds now alone and given stays 0, which tells the caller
    // the list is only the fallback.
    if (times.isEmpty()) times.append(now);
    return times;
}

QList<QDate> splitDATE(const QString& text, const QDate& today, const QString& shortDateFormat, int* given) {
    if (given) *given = 0;
    const QString order = fieldOrder(shortDateFormat);
    // Removing the year letter leaves the day-month order that two-field items use.
    const QString dayMonth = QString(order).remove(QLatin1Char('y')); // "dM" or "Md"
    const QChar own = separatorOf(shortDateFormat);
    // Both running values start at today's and are replaced only by a date that parses.
    int runningMonth = today.month(), runningYear = today.year();
    QList<QDate> dates;
    for (const QString& raw : items(text)) {
        QString item = raw.trimmed();
        QStringList fields;
        // An item with none of the three separators is a day alone. Example: with order "dMy" and
        // running month 12, "31" becomes the fields {"31", "12"}.
        const bool dayAlone =
            !item.contains(QLatin1Char('/')) && !item.contains(QLatin1Char('-')) && !item.contains(own);
        if (dayAlone) {
            // A day alone: the running month joins it where the format puts the month.
            fields = dayMonth == QStringLiteral("dM") ? QStringList{item, QString::number(runningMonth)}
                                                      : QStringList{QString::number(runningMonth), item};
        } else {
            // All accepted separators become '/' before the split, so "1-2", "1/2" and, with a '.'
            // format, "1.2" split the same way.
            item.replace(QLatin1Char('-'), QLatin1Char('/'));
            if (own != QLatin1Char('/')) item.replace(own, QLatin1Char('/'));
            fields = item.split(QLatin1Char('/'));
        }
        // A day alone takes the running year (2027 after "1/1/2027"), while a day and month typed
        // without a year take today's year.
        int day = -1, month = -1, year = dayAlone ? runningYear : today.year();
        // Two fields are named by the day-month order, three by the full order. names is indexed
        // only after the size check below, so an item of one field or of four or more never
        // reaches the loop.
        const QString& names = fields.size() == 2 ? dayMonth : order;
        if (fields.size() != 2 && fields.size() != 3) continue;
        bool ok = true;
        // A year field of one or two characters becomes 2000 + v: "27" gives 2027 and "5" gives
        // 2005. A four-character "0027" stays year 27.
        for (qsizetype i = 0; i < fields.size() && ok; ++i) {
            const int v = number(fields[i].trimmed());
            ok = v >= 0;
            // When ok turns false, the loop ends after this assignment; the -1 is never used,
            // because the item is skipped below.
            if (names[i] == QLatin1Char('d'))
                day = v;
            else if (names[i] == QLatin1Char('M'))
                month = v;
            else
                year = fields[i].trimmed().size() <= 2 ? 2000 + v : v;
        }
        if (!ok) continue;
        const QDate d(year, month, day);
        // QDate refuses day 31 in a 30-day month and month 13. Year 0 and below are refused too,
        // so the years range from 1 to 9999.
        if (!d.isValid() || year < 1) continue;
        // Only a valid date moves the running values. With order "dMy", "30/12,31,1/1/2027,2"
        // gives 30 December and 31 December of today's year, then 1 January 2027 and 2 January
        // 2027.
        runningMonth = d.month();
        runningYear = d.year();
        if (given) ++*given;
        if (dates.size() < kMaxListEntries) dates.append(d);
    }
    if (dates.isEmpty()) dates.append(today);
    return dates;
}

namespace {
// Pairs a button caption with the times text the button puts in the field; both are Latin-1
// literals.
struct QuickFill {
    const char* caption;
    const char* text;
};
// Indexed by button tag. The last entry's empty text clears the field, and splitHOUR then gives
// the current time alone.
constexpr std::array<QuickFill, kQuickFillButtons> kQuickFill = {{
    {"Every past quarter", "1:45,2:45,3:45,4:45,5:45,6:45,7:45,8:45,9:45,10:45,11:45,12:45,13:45,14:45,15:45,"
                           "16:45,17:45,18:45,19:45,20:45,21:45,22:45,23:45,00:45,"},
    {"Every and a quarter",
     "1:15,2:15,3:15,4:15,5:15,6:15,7:15,8:15,9:15,10:15,11:15,12:15,13:15,14:15,15:15,"
     "16:15,17:15,18:15,19:15,20:15,21:15,22:15,23:15,00:15,"},
    {"Every and a half", "1:30,2:30,3:30,4:30,5:30,6:30,7:30,8:30,9:30,10:30,11:30,12:30,13:30,14:30,15:30,"
                         "16:30,17:30,18:30,19:30,20:30,21:30,22:30,23:30,00:30,"},
    {"Even hours and a half", "1:30,3:30,5:30,7:30,9:30,11:30,13:30,15:30,17:30,19:30,21:30,23:30,"},
    {"Odd hours and a half", "2:30,4:30,6:30,8:30,10:30,12:30,14:30,16:30,18:30,20:30,22:30,0:30,"},
    {"Every hour", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,0,"},
    {"Even hours", "1,3,5,7,9,11,13,15,17,19,21,23,"},
    {"Odd hours", "2,4,6,8,10,12,14,16,18,20,22,0,"},
    {"Delete hours", ""},
}};
} // namespace

QString quickFillText(int tag) {
    // A tag outside 0 to kQuickFillButtons - 1 gives an empty text instead of reading past the
    // array.
    return tag >= 0 && tag < kQuickFillButtons ? QString::fromLatin1(kQuickFill[size_t(tag)].text)
                                               : QString();
}

QString quickFillCaption(int tag) {
    // Same bounds rule as quickFillText.
    return tag >= 0 && tag < kQuickFillButtons ? QString::fromLatin1(kQuickFill[size_t(tag)].caption)
                                               : QString();
}

QString confirmationText(const QList<QDate>& dates, const QList<QTime>& times,
                         const QString& shortDateFormat) {
    QStringList d, t;
    // Dates are shown in the same short date format that splitDATE reads.
    for (const QDate& date : dates)
        d.append(date.toString(shortDateFormat));
    for (const QTime& time : times)
        t.append(time.toString(QStringLiteral("HH:mm")));
    QString question = message(10);
    // The doubled "&&" of message 10 becomes one "&", so the text reads as the message box shows
    // it.
    question.replace(QStringLiteral("&&"), QStringLiteral("&"));
    // Messages 8 and 9 are followed directly by their lists, with no space added here.
    return message(8) + d.join(QStringLiteral(", ")) + QLatin1Char('\n') + message(9) +
           t.join(QStringLiteral(", ")) + QLatin1Char('\n') + question;
}

} // namespace veltra::wizard
