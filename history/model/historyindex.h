// Finding the entries of one date in history.kvr without decoding the whole file.
//
// Records are appended in order of play, so their dates rise through the file; the index remembers
// where that order breaks (the clock was set back, a date was typed wrong), which splits the file into
// runs of non-decreasing dates. A query binary-searches each run for the date's span and decodes only
// the records inside it. Building the index reads the date of every record once; later queries only
// read the records appended since (the file is never rewritten). A replaced or shortened file is
// indexed anew. When the file has so many breaks that the runs stop paying, a query reads the whole
// file instead. The result is always the one a plain scan gives.
//
// Thread: one object per thread; the file may grow (playout appends) while it is read.
#pragma once

#include "common/history.h"

#include <QDate>
#include <QList>
#include <QString>
#include <set>
#include <vector>

namespace veltra {

class HistoryIndex {
  public:
    explicit HistoryIndex(QString path);

    // The entries of `date` whose kind is in `kinds`, in file order; none when the file is missing,
    // unreadable or empty. A record cut short at the end is ignored.
    QList<HistoryRecord> entriesOf(const QDate& date, const std::set<quint8>& kinds);

    // What the last query found (for tests and the benchmark).
    qint64 indexedRecords() const { return m_count; }
    int runCount() const { return int(m_runStarts.size()); }
    bool lastQueryScanned() const { return m_lastQueryScanned; }

    // More runs than this and a query scans the whole file.
    static constexpr int kMaxRuns = 256;

  private:
    bool refresh(int fd);
    void rebuild();
    bool indexFrom(int fd, qint64 first, qint64 count);
    double keyAt(int fd, qint64 record, bool* ok) const;
    qint64 lowerBound(int fd, qint64 first, qint64 last, double key, bool* ok) const;

    QString m_path;
    quint64 m_device = 0, m_inode = 0;
    qint64 m_count = 0;              // whole records indexed
    double m_lastKey = 0;            // the date key of record m_count - 1
    std::vector<qint64> m_runStarts; // first record of each run of non-decreasing dates
    bool m_lastQueryScanned = false;
};

// The day of a stored PlayDate as the index orders it: its whole-day part; a date that is no number
// sorts before every day and matches none.
double historyDayKey(double playDate);

} // namespace veltra
