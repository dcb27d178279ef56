// Schedule day files: one file of 344-byte records per date and program kind (".mus" music, ".spt"
// commercials) in the data folder, and the day arrays the playout engine loads them into.
//
// Record layout (little-endian, text in Windows-1253):
//   0  i32 key    library key `Aa`          12  u8  next rule (0 following, 1 random)
//   4  f64 zone   time of day as a fraction  13  file: length byte + 255 characters
//   269..271 gap (written as zeros)          272 i32 start cue (ms)   276 i32 end cue (ms)
//   280 line: length byte + 60 characters    341..343 gap (written as zeros)
// The same format serves the backup, undo, copy and wizard files.
//
// Thread: any (the engine owns its arrays and calls the loaders on its own thread).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace veltra {

class Installation;
struct LibraryRow;

inline constexpr int kScheduleRecordSize = 344;
inline constexpr int kScheduleFileCapacity = 255;
inline constexpr int kScheduleLineCapacity = 60;
inline constexpr int kMaxDayRecords = 500;           // records of a day that take part in playout
inline constexpr int kDaySlots = kMaxDayRecords + 1; // slot 500 is the uncounted scratch slot

namespace schedule_offset {
inline constexpr int key = 0, zone = 4, next = 12, file = 13, start = 272, end = 276, line = 280;
}

struct ScheduleRecord {
    qint32 key = 0;
    double zone = 0;  // fraction of a day: hours/24 + minutes/1440
    quint8 next = 0;  // next rule
    QString file;     // at most 255 characters
    qint32 start = 0; // ms
    qint32 end = 0;   // ms
    QString line;     // display line, at most 60 characters

    bool operator==(const ScheduleRecord&) const = default;
};

// The 344 bytes of a record; strings cut to their capacity, gaps and unused bytes zero.
QByteArray encodeScheduleRecord(const ScheduleRecord& r);
// A record from 344 bytes; a length byte above its capacity is clamped.
ScheduleRecord decodeScheduleRecord(const char* bytes);

// The day arrays of one program kind: slots 0..count-1 hold the records of the file in file order;
// slot 500 receives the 501st and every later record and is not counted.
struct DayArrays {
    std::array<ScheduleRecord, kDaySlots> entries;
    int count = 0;
};

// Loads the day file at `path` into `arrays`. When the file cannot be opened the arrays and their
// count keep what they held, and the result is false. A record cut short at the end is ignored.
bool loadDayArrays(const QString& path, DayArrays& arrays);

// Today's (or any date's) music and commercials programs of an installation into the day arrays.
bool LOADMarray(const Installation& installation, const QDate& date, DayArrays& music);
bool LOADSarray(const Installation& installation, const QDate& date, DayArrays& commercials);

// Whether a record's zone is a time of the day (0 <= zone < 1). A zone outside the day, or no number at
// all, makes the record a bad one that plays at no time.
inline bool zoneInDay(double zone) {
    return zone >= 0.0 && zone < 1.0; // false for NaN
}

// The zone of the editor's hour and minute texts ("07", "30" give 0.3125); throws std::invalid_argument
// when they are no time of day.
double zoneOfClockText(const QString& HH, const QString& MM);

// A library row as an entry of a day file: key, cues, display line (`gettitle` cut to 60) and file (cut to
// 255); zone 0 and next rule 0.
ScheduleRecord scheduleEntryOf(const LibraryRow& row);
// The record of a new track from a library row: its entry, the zone of the hour and minute texts, and
// next rule 1 when random is chosen.
ScheduleRecord SETaTRACK(const LibraryRow& row, const QString& HH, const QString& MM, bool randomIN);
// The same from an entry that already carries key, cues, line and file (the wizard's pool).
ScheduleRecord SETaTRACK(const ScheduleRecord& entry, const QString& HH, const QString& MM, bool randomIN);

// Appends a record to the day file at `path` (created, with its folder, when missing) and returns the
// number of records before the append. Throws RecordFileError when it cannot be written.
qint64 ADDaTRACK(const QString& path, const ScheduleRecord& record);

// All whole records of a day-format file in file order; nothing when it cannot be read.
struct DayFile {
    QList<ScheduleRecord> records;
    qint64 tail = 0; // bytes of a record cut short at the end
};
std::optional<DayFile> readDayFile(const QString& path);
// Rewrites a whole day-format file atomically. Throws RecordFileError.
void writeDayFile(const QString& path, const QList<ScheduleRecord>& records);

} // namespace veltra
