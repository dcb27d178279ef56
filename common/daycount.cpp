/*
 * Converts between calendar dates or times and day counts from 30 December 1899. The fraction of
 * the count is the time of day, rounded to the millisecond.
 */
#include "common/daycount.h"

#include <cmath>

namespace veltra {

namespace {
const QDate kEpoch(1899, 12, 30);
}

double dayCountOfDate(const QDate& date) {
    return double(kEpoch.daysTo(date));
}

QDate dateOfDayCount(double dayCount) {
    // Rejects NaN, infinities and values beyond 1e8 days, which keeps the addDays argument
    // bounded.
    if (!std::isfinite(dayCount) || std::fabs(dayCount) > 1e8) return {};
    // Uses floor rather than truncation, so -0.5 lands on 29 December 1899 and not on the epoch.
    return kEpoch.addDays(qint64(std::floor(dayCount)));
}

double dayFractionOfMs(qint64 msOfDay) {
    return double(msOfDay) / double(kMsPerDay);
}

double dayFractionOfTime(const QTime& time) {
    return dayFractionOfMs(time.msecsSinceStartOfDay());
}

qint64 msOfDayCount(double dayCount) {
    if (!std::isfinite(dayCount)) return 0;
    const double frac = dayCount - std::floor(dayCount);
    qint64 ms = std::llround(frac * double(kMsPerDay));
    // A fraction such as 0.9999999999 rounds to 86,400,000 ms, which wraps to midnight.
    return ms >= kMsPerDay ? ms - kMsPerDay : ms;
}

QTime timeOfDayCount(double dayCount) {
    return QTime::fromMSecsSinceStartOfDay(int(msOfDayCount(dayCount)));
}

double dayCountOf(const QDateTime& moment) {
    return dayCountOfDate(moment.date()) + dayFractionOfTime(moment.time());
}

QDateTime dateTimeOfDayCount(double dayCount) {
    QDate d = dateOfDayCount(dayCount);
    if (!d.isValid()) return {};
    // A fraction that rounds up to a whole day belongs to the next day.
    const double frac = dayCount - std::floor(dayCount);
    // This keeps the date in step with msOfDayCount's wrap. For example, 1.9999999999 gives 1
    // January 1900 at 00:00, not 31 December 1899 at 00:00.
    if (std::llround(frac * double(kMsPerDay)) >= kMsPerDay) d = d.addDays(1);
    return QDateTime(d, timeOfDayCount(dayCount));
}

} // namespace veltra
