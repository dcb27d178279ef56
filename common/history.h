// The play history history.kvr: one 172-byte record per track started by playout, appended in order of
// play and never rewritten.
//
// Record layout (little-endian, text in Windows-1253):
//   0   u8  EntryKind (0 song, 1 commercial, 2 jingle)   1..3 reserved, zero
//   4   i32 Aa            8  f64 PlayDate (whole days)   16 f64 PlayTime (fraction of a day, to the ms)
//   24  Title (length byte + 30)    55 Artist (+30)     86 Diskos (+20)
//   107 Stixoyrgos (+30)            138 Synueths (+30)  169..171 reserved, zero
//
// Thread: any; playout appends from one thread, the history program reads alongside.
#pragma once

#include "common/libraryrow.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <set>

namespace veltra {

inline constexpr int kHistoryRecordSize = 172;
inline constexpr int kHistoryTitleCapacity = 30;
inline constexpr int kHistoryArtistCapacity = 30;
inline constexpr int kHistoryDiskosCapacity = 20;
inline constexpr int kHistoryStixoyrgosCapacity = 30;
inline constexpr int kHistorySynuethsCapacity = 30;

namespace history_offset {
inline constexpr int kind = 0, Aa = 4, PlayDate = 8, PlayTime = 16, Title = 24, Artist = 55, Diskos = 86,
                     Stixoyrgos = 107, Synueths = 138;
}

enum EntryKind : quint8 { kSong = 0, kCommercial = 1, kJingle = 2 };

struct HistoryRecord {
    quint8 EntryKind = 0;
    qint32 Aa = 0;
    double PlayDate = 0; // whole days since 30 December 1899
    double PlayTime = 0; // fraction of a day
    QString Title, Artist, Diskos, Stixoyrgos, Synueths;

    QDate date() const;
    qint64 msOfDay() const; // PlayTime in milliseconds since midnight
    bool operator==(const HistoryRecord&) const = default;
};

QByteArray encodeHistoryRecord(const HistoryRecord& r);
HistoryRecord decodeHistoryRecord(const char* bytes);

inline const QString kHistoryErrorTitle = QStringLiteral("***ERROR***");

// Looks a track up by key: the row, or nothing when no row has that key; throws (any exception) when
// the library cannot be read.
using LibraryLookup = std::function<std::optional<LibraryRow>(qint32 key)>;
// Makes a look-up on the thread that calls it and is to use it (a database connection belongs to the
// thread that opened it); throws when the library cannot be opened.
using LibraryLookupFactory = std::function<LibraryLookup()>;

// What the program that played a track knew of it (the title and artist of its program line), for a play
// whose track the library no longer holds.
struct PlayTexts {
    QString title, artist;
};

// The record of the play of `key` as `kind` at `now`, with the texts of its library row; a key the library
// does not hold (the track deleted while its program still named it) gives a record with the texts the
// player knew (`known`), as every play that went on the air is in the log; an "***ERROR***" record when the
// look-up fails.
std::optional<HistoryRecord> historyRecordOf(const LibraryLookup& lookup, qint32 key, quint8 kind,
                                             const QDateTime& now, const PlayTexts& known = {});

// Appends the play of `key` as `kind` at `now` (taken once: date and time of the same moment), as
// historyRecordOf makes it. Never reports a failure: when the file cannot be written the entry is lost.
// Returns whether a record was written (for tests and the rehearsal's log).
bool ADDtoHistory(const QString& path, const LibraryLookup& lookup, qint32 key, quint8 kind,
                  const QDateTime& now, const PlayTexts& known = {});

// All entries of one calendar day whose kind is in `kinds`, in file order. A missing or unreadable file
// gives none; a record cut short at the end is ignored.
QList<HistoryRecord> readHistoryOfDate(const QString& path, const QDate& date, const std::set<quint8>& kinds);

// Every whole record of a history-format file; nothing when it cannot be read.
struct HistoryFile {
    QList<HistoryRecord> records;
    qint64 tail = 0; // bytes of a record cut short at the end
};
std::optional<HistoryFile> readHistoryFile(const QString& path);

} // namespace veltra
