/*
 * Builds, encodes and reads the fixed-size records of the play history file. A play becomes a
 * HistoryRecord through historyRecordOf, which uses the library look-up, or through
 * decodeHistoryRecord, which reads raw bytes. encodeHistoryRecord is the exact inverse of
 * decodeHistoryRecord over the same offsets and capacities. ADDtoHistory appends one encoded
 * record through appendRecord. The readers split what readRecordFile returns into
 * kHistoryRecordSize slices.
 */
#include "common/history.h"

#include "common/binary.h"
#include "common/daycount.h"
#include "common/recordfile.h"

#include <cmath>

namespace veltra {

namespace off = history_offset;

QDate HistoryRecord::date() const {
    return dateOfDayCount(PlayDate);
}

qint64 HistoryRecord::msOfDay() const {
    return msOfDayCount(PlayTime);
}

QByteArray encodeHistoryRecord(const HistoryRecord& r) {
    // Zero-filled first, so every byte no put call writes, such as the reserved ones, is zero in
    // the file.
    QByteArray bytes(kHistoryRecordSize, '\0');
    char* p = bytes.data();
    bin::putU8(p, off::kind, r.EntryKind);
    bin::putI32(p, off::Aa, r.Aa);
    bin::putF64(p, off::PlayDate, r.PlayDate);
    bin::putF64(p, off::PlayTime, r.PlayTime);
    bin::putShortString(p, off::Title, kHistoryTitleCapacity, r.Title);
    bin::putShortString(p, off::Artist, kHistoryArtistCapacity, r.Artist);
    bin::putShortString(p, off::Diskos, kHistoryDiskosCapacity, r.Diskos);
    bin::putShortString(p, off::Stixoyrgos, kHistoryStixoyrgosCapacity, r.Stixoyrgos);
    bin::putShortString(p, off::Synueths, kHistorySynuethsCapacity, r.Synueths);
    return bytes;
}

// `p` must point at a full kHistoryRecordSize slice; nothing here checks the length.
HistoryRecord decodeHistoryRecord(const char* p) {
    HistoryRecord r;
    r.EntryKind = bin::getU8(p, off::kind);
    r.Aa = bin::getI32(p, off::Aa);
    r.PlayDate = bin::getF64(p, off::PlayDate);
    r.PlayTime = bin::getF64(p, off::PlayTime);
    r.Title = bin::getShortString(p, off::Title, kHistoryTitleCapacity);
    r.Artist = bin::getShortString(p, off::Artist, kHistoryArtistCapacity);
    r.Diskos = bin::getShortString(p, off::Diskos, kHistoryDiskosCapacity);
    r.Stixoyrgos = bin::getShortString(p, off::Stixoyrgos, kHistoryStixoyrgosCapacity);
    r.Synueths = bin::getShortString(p, off::Synueths, kHistorySynuethsCapacity);
    return r;
}

std::optional<HistoryRecord> historyRecordOf(const LibraryLookup& lookup, qint32 key, quint8 kind,
                                             const QDateTime& now, const PlayTexts& known) {
    HistoryRecord r;
    r.EntryKind = kind;
    r.Aa = key;
    // Date and time come from the same `now`, so a play just before midnight cannot get the next
    // day's date with the old day's time.
    r.PlayDate = dayCountOfDate(now.date());
    r.PlayTime = dayFractionOfTime(now.time());
    try {
        const std::optional<LibraryRow> row = lookup(key);
        if (!row) { // a track no longer in the library: it was on the air all the same
            // Only title and artist are known from the program line; the other texts stay empty.
            r.Title = known.title.left(kHistoryTitleCapacity);
            r.Artist = known.artist.left(kHistoryArtistCapacity);
            return r;
        }
        // Texts longer than the field's capacity are cut with left() so that they fit their slot.
        r.Title = row->Title.left(kHistoryTitleCapacity);
        r.Artist = row->Artist.left(kHistoryArtistCapacity);
        r.Diskos = row->Diskos.left(kHistoryDiskosCapacity);
        r.Stixoyrgos = row->Stixoyrgos.left(kHistoryStixoyrgosCapacity);
        r.Synueths = row->Synueths.left(kHistorySynuethsCapacity);
    } catch (...) {
        // Any exception from the look-up lands here. The other fields are emptied so the record
        // carries only the error title.
        r.Title = kHistoryErrorTitle;
        r.Artist.clear();
        r.Diskos.clear();
        r.Stixoyrgos.clear();
        r.Synueths.clear();
    }
    return r;
}

bool ADDtoHistory(const QString& path, const LibraryLookup& lookup, qint32 key, quint8 kind,
                  const QDateTime& now, const PlayTexts& known) {
    const std::optional<HistoryRecord> r = historyRecordOf(lookup, key, kind, now, known);
    if (!r) return false;
    try {
        appendRecord(path, encodeHistoryRecord(*r));
        return true;
    } catch (const RecordFileError&) {
        // Only RecordFileError is caught here.
        return false; // the entry is lost; playout goes on undisturbed
    }
}

std::optional<HistoryFile> readHistoryFile(const QString& path) {
    const auto contents = readRecordFile(path, kHistoryRecordSize);
    if (!contents) return std::nullopt;
    HistoryFile f;
    f.tail = contents->tail;
    f.records.reserve(qsizetype(contents->count));
    for (qint64 i = 0; i < contents->count; ++i)
        f.records.append(decodeHistoryRecord(contents->records.constData() + i * kHistoryRecordSize));
    return f;
}

QList<HistoryRecord> readHistoryOfDate(const QString& path, const QDate& date,
                                       const std::set<quint8>& kinds) {
    QList<HistoryRecord> out;
    const auto contents = readRecordFile(path, kHistoryRecordSize);
    if (!contents) return out;
    const double day = dayCountOfDate(date);
    for (qint64 i = 0; i < contents->count; ++i) {
        const char* p = contents->records.constData() + i * kHistoryRecordSize;
        // The kind byte is tested before decoding, so records of other kinds are skipped cheaply.
        if (!kinds.contains(bin::getU8(p, off::kind))) continue;
        // Only the calendar day counts: the whole-day part of the stored date.
        if (std::floor(bin::getF64(p, off::PlayDate)) != day) continue;
        out.append(decodeHistoryRecord(p));
    }
    return out;
}

} // namespace veltra
