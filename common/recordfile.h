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
#include <QList>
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

// Several files replaced atomically and made durable together, for a walk that rewrites many files (a
// track deleted from every program): add() writes a file's new contents to its temporary file (the same
// one writeFileAtomically uses) without flushing it; commit() flushes them all (so that one journal commit
// serves them all instead of one per file), renames each over its file and flushes each folder once.
// A crash leaves each file old or new, whole; a temporary file it leaves is replaced by the next write of
// its file. The files of a batch that is not committed keep their contents (the destructor removes the
// temporary files). Throws RecordFileError naming the file that failed; in commit() the files renamed
// before it stay replaced (committed() counts them).
class AtomicBatch {
  public:
    AtomicBatch() = default;
    ~AtomicBatch();
    AtomicBatch(const AtomicBatch&) = delete;
    AtomicBatch& operator=(const AtomicBatch&) = delete;

    void add(const QString& path, const QByteArray& bytes);
    void commit();
    qsizetype size() const { return m_files.size(); }
    qsizetype committed() const { return m_committed; }

  private:
    struct File {
        QString path;
        int fd = -1; // the open temporary file until commit() flushes it
    };
    QList<File> m_files;
    qsizetype m_committed = 0;
};

} // namespace veltra
