// Day-count values, as the record formats store dates and times: whole days since 30 December 1899,
// the time of day as the fraction of a day. Inside the programs time stays in integers (dates and
// milliseconds); these functions convert at the file boundary.
// Thread: any (pure functions).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtGlobal>

namespace veltra {

inline constexpr qint64 kMsPerDay = 86'400'000;

// The day count of a calendar day (fraction zero); 30 December 1899 is 0.
double dayCountOfDate(const QDate& date);
// The calendar day of a day count (the whole-day part, rounded down); invalid for NaN or out of range.
QDate dateOfDayCount(double dayCount);
// The fraction of a day of a time of day, to the millisecond.
double dayFractionOfTime(const QTime& time);
double dayFractionOfMs(qint64 msOfDay);
// Milliseconds since midnight of the time-of-day part of a day count, rounded to the millisecond.
qint64 msOfDayCount(double dayCount);
// The time of day of a day count.
QTime timeOfDayCount(double dayCount);
// Date and time together.
double dayCountOf(const QDateTime& moment);
QDateTime dateTimeOfDayCount(double dayCount);

} // namespace veltra
