// Files of fixed-size records without header (day files, the history file and their copies), and the
// atomic replacement of a whole file.
//
// Readers take the whole records only: a record cut short at the end (a crash during an append) is
// ignored. An append lands at the end of the whole records, so it also overwrites such a cut tail, and
// it is flushed to disk before it returns. A rewrite goes through a temporary file in the same folder
// that is flushed and renamed over the original: a crash leaves either the old or the new file.
//
// Thread: any; a file is written by one thread of one program at a time (readers may run alongside).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace veltra {

// A file operation that could not happen; what() names the file.
class RecordFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RecordFileContents {
    QByteArray records; // the whole records, record after record
    qint64 count = 0;   // number of whole records
    qint64 tail = 0;    // bytes of a record cut short at the end (ignored)
};

// The whole records of `path`; nothing when the file cannot be opened or read.
std::optional<RecordFileContents> readRecordFile(const QString& path, int recordSize);

// Appends one record (of the file's record size) after the last whole record, creating the file (and
// its folder) when missing, and flushes it. Returns the number of whole records before the append.
// Throws RecordFileError when the record cannot be written; the file then holds what it held.
qint64 appendRecord(const QString& path, const QByteArray& record);
// The same for several records of `recordSize` bytes each, written together and flushed once. A write
// that fails leaves none of them; a process killed during the write may leave the first of them and a
// record cut short, which readers ignore and the next append overwrites.
qint64 appendRecords(const QString& path, const QByteArray& records, int recordSize);

// Replaces the file's contents with `bytes` atomically and durably. Throws RecordFileError.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace veltra
