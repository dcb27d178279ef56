// Small history files made by the tests: entries of a date at a time, written record after record.
#pragma once

#include "common/daycount.h"
#include "common/history.h"
#include "support/tempdir.h"

#include <QDate>
#include <QTime>

namespace veltra::test {

inline HistoryRecord entry(const QDate& date, const QTime& time, quint8 kind, const QString& title,
                           const QString& artist = QStringLiteral("Artist")) {
    HistoryRecord r;
    r.EntryKind = kind;
    r.Aa = 7;
    r.PlayDate = dayCountOfDate(date);
    r.PlayTime = dayFractionOfTime(time);
    r.Title = title;
    r.Artist = artist;
    r.Diskos = QStringLiteral("CD");
    r.Stixoyrgos = QStringLiteral("Lyricist");
    r.Synueths = QStringLiteral("Composer");
    return r;
}

inline QByteArray historyBytes(const QList<HistoryRecord>& records) {
    QByteArray bytes;
    for (const HistoryRecord& r : records)
        bytes += encodeHistoryRecord(r);
    return bytes;
}

// `count` songs of `date`, one a minute from `from`.
inline QList<HistoryRecord> songs(const QDate& date, int count, const QTime& from = QTime(6, 0)) {
    QList<HistoryRecord> out;
    for (int i = 0; i < count; ++i)
        out.append(entry(date, from.addSecs(60 * i), kSong, QStringLiteral("Song %1").arg(i + 1)));
    return out;
}

} // namespace veltra::test
