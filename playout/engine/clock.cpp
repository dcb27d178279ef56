/*
 * Implements both clocks: the system clock reads the station's local time, while the virtual clock
 * holds a date and milliseconds of day that change only through advance() and set(). Its steady
 * scale is the sum of all advances.
 */
#include "playout/engine/clock.h"

#include "common/daycount.h"

#include <QElapsedTimer>

namespace veltra::engine {

QDateTime LocalTime::toDateTime() const {
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(msOfDay)));
}

LocalTime SystemClock::now() const {
    const QDateTime t = QDateTime::currentDateTime();
    return {t.date(), t.time().msecsSinceStartOfDay()};
}

qint64 SystemClock::steadyMs() const {
    // The timer starts on the first call in the process and is shared by every SystemClock, so
    // steady time counts from that first call.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

VirtualClock::VirtualClock(const QDateTime& start) {
    set(start);
}

LocalTime VirtualClock::now() const {
    return {m_date, m_msOfDay};
}

void VirtualClock::advance(qint64 ms) {
    if (ms <= 0) return;
    m_elapsed += ms;
    m_msOfDay += ms;
    // Example: 86'000'000 ms of day advanced by 1'000'000 gives 87'000'000; the date moves one day
    // on, leaving 600'000 ms.
    if (m_msOfDay >= kMsPerDay) {
        m_date = m_date.addDays(m_msOfDay / kMsPerDay);
        m_msOfDay %= kMsPerDay;
    }
}

// m_elapsed is untouched, so steadyMs() never goes back even when the date and time jump
// backwards.
void VirtualClock::set(const QDateTime& moment) {
    m_date = moment.date();
    m_msOfDay = moment.time().msecsSinceStartOfDay();
}

} // namespace veltra::engine
