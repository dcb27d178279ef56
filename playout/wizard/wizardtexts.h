// The program wizard's texts: the dates and times the operator types (`splitDATE`, `splitHOUR`), the
// quick-fill texts of the times page, the messages of the main window's table that the wizard shows, and
// the confirmation text asked before anything is written.
//
// Thread: any (pure functions).
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

namespace veltra::wizard {

inline constexpr int kMaxListEntries = 100; // dates, times
inline constexpr int kMaxTextLength = 255;  // the dates and times fields

// Lines of the main window's message table that the wizard and printing show.
QString message(int n); // 8, 9, 10, 11, 13, 14, 15, 16 and 22; empty for the others

// The time list of the times text: comma-separated items, each an hour ("10"), hours and minutes ("12:30")
// or hours, minutes and seconds; an item that is no time of day (an empty one, "25") is skipped; at most
// 100 entries (`given`, when asked, counts every time the text holds, so that a caller can refuse more).
// No item at all gives `now` alone. Only the first 255 characters of the text count.
QList<QTime> splitHOUR(const QString& text, const QTime& now, int* given = nullptr);

// The date list of the dates text. `shortDateFormat` orders the day, month and year ("dd/MM/yyyy",
// "M/d/yyyy", "yyyy-MM-dd"). A day alone (an item without "/" and "-") takes the running month and year,
// those of the date before it in the list (at first today's), as a person typing "30/12,31,1/1/2027,2"
// means it; day and month alone fall in today's year; a parsed item sets the running month and year.
// An item that is no date is skipped; at most 100 entries (`given`, when asked, counts every date the
// text holds, so that a caller can refuse more); no item at all gives `today` alone.
// "/", "-" and the format's own separator ("." in "dd.MM.yyyy") all separate the fields of an item; a
// two-digit year is taken in the years 2000 to 2099.
QList<QDate> splitDATE(const QString& text, const QDate& today, const QString& shortDateFormat,
                       int* given = nullptr);

// The text of quick-fill button `tag` (0 "Every past quarter" ... 8 "Delete hours"), and its caption.
QString quickFillText(int tag);
QString quickFillCaption(int tag);
inline constexpr int kQuickFillButtons = 9;

// The question asked before the wizard writes: message 8 and the dates in the short date format joined by
// ", ", a line break, message 9 and the times as "HH:MM" joined by ", ", a line break, message 10 as the
// message box shows it (its "&&" as one "&").
QString confirmationText(const QList<QDate>& dates, const QList<QTime>& times,
                         const QString& shortDateFormat);

} // namespace veltra::wizard
