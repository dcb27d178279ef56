// The engine's only source of time. The system clock serves the station; a virtual clock, advanced in
// steps, serves tests and the rehearsal of a day, which then run hours in milliseconds.
//
// Times are local wall-clock times as the station reads them: a date and the milliseconds since its
// midnight.
// Thread: one clock per engine, called on the engine's thread.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QtGlobal>

namespace veltra::engine {

struct LocalTime {
    QDate date;
    qint64 msOfDay = 0; // 0 ... 86'399'999

    int hour() const { return int(msOfDay / 3'600'000); }
    int minute() const { return int(msOfDay / 60'000 % 60); }
    int second() const { return int(msOfDay / 1000 % 60); }
    QDateTime toDateTime() const;
    bool operator==(const LocalTime&) const = default;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    // Milliseconds on a steady scale that never goes back (for waits and durations).
    virtual qint64 steadyMs() const = 0;
};

class SystemClock final : public Clock {
  public:
    LocalTime now() const override;
    qint64 steadyMs() const override;
};

// A clock that moves only when told to.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(const QDateTime& start);
    LocalTime now() const override;
    qint64 steadyMs() const override { return m_elapsed; }
    void advance(qint64 ms);           // ms >= 0
    void set(const QDateTime& moment); // jumps (also backwards, as a station clock set back would)

  private:
    QDate m_date;
    qint64 m_msOfDay = 0;
    qint64 m_elapsed = 0;
};

} // namespace veltra::engine
