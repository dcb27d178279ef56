/*
 * Converts schedule records to and from their fixed 344-byte form at the schedule_offset
 * positions, and moves them between day files and memory. The loaders and readDayFile take whole
 * records from readRecordFile and decode each one in file order. ADDaTRACK and writeDayFile encode
 * records and hand the bytes to appendRecord or writeFileAtomically. SETaTRACK builds a new record
 * from a library row or a pool entry together with the editor's clock texts.
 */
#include "common/schedule.h"

#include "common/binary.h"
#include "common/installation.h"
#include "common/libraryrow.h"
#include "common/recordfile.h"

#include <stdexcept>

namespace veltra {

namespace off = schedule_offset;

QByteArray encodeScheduleRecord(const ScheduleRecord& r) {
    // Zero-filled first, so the gaps and the unused characters of each short string stay zero.
    QByteArray bytes(kScheduleRecordSize, '\0');
    char* p = bytes.data();
    bin::putI32(p, off::key, r.key);
    bin::putF64(p, off::zone, r.zone);
    bin::putU8(p, off::next, r.next);
    bin::putShortString(p, off::file, kScheduleFileCapacity, r.file);
    bin::putI32(p, off::start, r.start);
    bin::putI32(p, off::end, r.end);
    bin::putShortString(p, off::line, kScheduleLineCapacity, r.line);
    return bytes;
}

ScheduleRecord decodeScheduleRecord(const char* p) {
    ScheduleRecord r;
    r.key = bin::getI32(p, off::key);
    r.zone = bin::getF64(p, off::zone);
    r.next = bin::getU8(p, off::next);
    r.file = bin::getShortString(p, off::file, kScheduleFileCapacity);
    r.start = bin::getI32(p, off::start);
    r.end = bin::getI32(p, off::end);
    r.line = bin::getShortString(p, off::line, kScheduleLineCapacity);
    return r;
}

bool loadDayArrays(const QString& path, DayArrays& arrays) {
    const auto contents = readRecordFile(path, kScheduleRecordSize);
    if (!contents) return false;
    // The slot stops rising at 500, so each record from the 501st on overwrites the scratch slot
    // and count stays 500; slots past count keep what an earlier load left there.
    int slot = 0;
    for (qint64 i = 0; i < contents->count; ++i) {
        arrays.entries[std::size_t(slot)] =
            decodeScheduleRecord(contents->records.constData() + i * kScheduleRecordSize);
        if (slot < kMaxDayRecords) ++slot;
    }
    arrays.count = slot;
    return true;
}

bool LOADMarray(const Installation& installation, const QDate& date, DayArrays& music) {
    return loadDayArrays(installation.dayFilePath(date, DayKind::Music), music);
}

bool LOADSarray(const Installation& installation, const QDate& date, DayArrays& commercials) {
    return loadDayArrays(installation.dayFilePath(date, DayKind::Commercials), commercials);
}

double zoneOfClockText(const QString& HH, const QString& MM) {
    bool okH = false, okM = false;
    const int h = HH.trimmed().toInt(&okH);
    const int m = MM.trimmed().toInt(&okM);
    if (!okH || !okM || h < 0 || h > 23 || m < 0 || m > 59)
        throw std::invalid_argument(QStringLiteral("\"%1:%2\" is no time of day").arg(HH, MM).toStdString());
    // 23 and 59 give 1439/1440, about 0.99931, so every accepted time stays below 1 and passes
    // zoneInDay.
    return (h * 60 + m) / 1440.0;
}

ScheduleRecord scheduleEntryOf(const LibraryRow& row) {
    ScheduleRecord r;
    r.key = row.Aa;
    r.file = row.Filename.left(kScheduleFileCapacity);
    r.start = row.Start;
    r.end = row.End;
    r.line = row.gettitle().left(kScheduleLineCapacity);
    return r;
}

ScheduleRecord SETaTRACK(const LibraryRow& row, const QString& HH, const QString& MM, bool randomIN) {
    return SETaTRACK(scheduleEntryOf(row), HH, MM, randomIN);
}

ScheduleRecord SETaTRACK(const ScheduleRecord& entry, const QString& HH, const QString& MM, bool randomIN) {
    ScheduleRecord r = entry;
    // The texts are cut here as well, so the returned record never holds more than their stored
    // capacity, whatever the entry carried.
    r.line = r.line.left(kScheduleLineCapacity);
    r.file = r.file.left(kScheduleFileCapacity);
    r.zone = zoneOfClockText(HH, MM);
    r.next = randomIN ? 1 : 0;
    return r;
}

qint64 ADDaTRACK(const QString& path, const ScheduleRecord& record) {
    return appendRecord(path, encodeScheduleRecord(record));
}

std::optional<DayFile> readDayFile(const QString& path) {
    const auto contents = readRecordFile(path, kScheduleRecordSize);
    if (!contents) return std::nullopt;
    DayFile f;
    f.tail = contents->tail;
    // count covers whole records only; tail carries the byte count of a trailing partial record,
    // which is never decoded.
    f.records.reserve(qsizetype(contents->count));
    for (qint64 i = 0; i < contents->count; ++i)
        f.records.append(decodeScheduleRecord(contents->records.constData() + i * kScheduleRecordSize));
    return f;
}

void writeDayFile(const QString& path, const QList<ScheduleRecord>& records) {
    QByteArray bytes;
    // An empty list yields an empty byte array, so the file is rewritten as empty rather than left
    // alone.
    bytes.reserve(records.size() * kScheduleRecordSize);
    for (const ScheduleRecord& r : records)
        bytes += encodeScheduleRecord(r);
    writeFileAtomically(path, bytes);
}

} // namespace veltra
