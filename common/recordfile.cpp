/*
 * Reads and writes files of fixed-size records, and replaces whole files, using plain POSIX calls
 * on descriptors held by Fd. Every failure goes through fail(), which throws RecordFileError with
 * the path and the error text. readRecordFile takes everything readable and keeps only the whole
 * records. appendRecords locks the file, writes after the last whole record, syncs, and truncates
 * back to the old size when a step fails. writeFileAtomically and AtomicBatch both write path +
 * ".tmp", flush it, rename it over the file and flush the folder; a batch needs all its add()
 * calls before commit().
 */
#include "common/recordfile.h"

#include "common/fd.h"
#include "common/openfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace veltra {

namespace {

// An err of 0 adds nothing, so messages about a bad argument or folder carry no system text;
// otherwise the text reads like "path: cannot lock it: " followed by fileErrorText(err).
[[noreturn]] void fail(const QString& path, const QString& what, int err) {
    QString text = QStringLiteral("%1: %2").arg(path, what);
    if (err != 0) text += QStringLiteral(": ") + fileErrorText(err);
    throw RecordFileError(text.toStdString());
}

// Positioned writes leave the descriptor's offset alone and continue after short writes. On any
// error other than EINTR it returns false with errno still set, which the callers read at once.
bool writeAllAt(int fd, const char* p, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= n;
        offset += n;
    }
    return true;
}

// mkpath also succeeds when the folder already exists, so this fails only when it cannot be made.
void ensureFolder(const QString& path) {
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) fail(path, QStringLiteral("cannot create the folder %1").arg(folder), 0);
}

} // namespace

std::optional<RecordFileContents> readRecordFile(const QString& path, int recordSize) {
    // A FIFO, a device or a folder in place of the file reads as a missing file, without waiting.
    const Fd fd(openRegularFile(path, O_RDONLY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;

    // Read what is there now; the file may grow while we read (an append of the other program), and
    // only the records that were whole when the read ended count.
    QByteArray bytes;
    // The size from fstat is only a hint for the reservation; bytes added while reading are
    // appended too.
    bytes.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buf, n);
    }
    RecordFileContents c;
    // Example with 172-byte records: 400 bytes read give count 2 and tail 56, and the truncation
    // keeps 344 bytes.
    c.count = bytes.size() / recordSize;
    c.tail = bytes.size() % recordSize;
    bytes.truncate(qsizetype(c.count * recordSize));
    c.records = std::move(bytes);
    return c;
}

qint64 appendRecord(const QString& path, const QByteArray& record) {
    return appendRecords(path, record, int(record.size()));
}

qint64 appendRecords(const QString& path, const QByteArray& records, int recordSize) {
    // Checked before the file is touched: 344 bytes of 172-byte records pass, while 300 bytes are
    // refused.
    if (recordSize <= 0 || records.size() % recordSize != 0)
        fail(path,
             QStringLiteral("records of %1 bytes cannot be %2 bytes").arg(recordSize).arg(records.size()), 0);
    int raw = openRegularFile(path, O_RDWR | O_CREAT);
    // Only a missing folder leads to a second try, after the folder is created; any other open
    // failure is reported below.
    if (raw < 0 && errno == ENOENT) {
        ensureFolder(path);
        raw = openRegularFile(path, O_RDWR | O_CREAT);
    }
    const Fd fd(raw);
    if (fd.get() < 0) fail(path, QStringLiteral("cannot open it for writing"), errno);
    // One writer at a time: a second program appending to the same file waits for the first.
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) fail(path, QStringLiteral("cannot lock it"), errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) fail(path, QStringLiteral("cannot read its size"), errno);
    // Example: a 400-byte file of 172-byte records gives whole 2 and offset 344, so the new
    // records overwrite the 56-byte cut tail.
    const qint64 whole = qint64(st.st_size) / recordSize;
    const qint64 offset = whole * recordSize;
    if (!writeAllAt(fd.get(), records.constData(), records.size(), offset)) {
        const int err = errno;
        // Leave no part of the records behind.
        static_cast<void>(::ftruncate(fd.get(), off_t(st.st_size)));
        fail(path, QStringLiteral("cannot write a record"), err);
    }
    // The size is restored to st.st_size, the size before the write, so the old cut tail's length
    // also comes back.
    if (::fdatasync(fd.get()) != 0) {
        const int err = errno;
        // Not known to be on the disk: take them back, so that writing them again gives no duplicate.
        static_cast<void>(::ftruncate(fd.get(), off_t(st.st_size)));
        fail(path, QStringLiteral("cannot flush it"), err);
    }
    // This count is also the index of the first appended record.
    return whole;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    ensureFolder(path);
    const QString tmp = path + QStringLiteral(".tmp");
    const QByteArray tmpName = QFile::encodeName(tmp);
    const QByteArray name = QFile::encodeName(path);
    ::unlink(tmpName.constData());
    Fd fd(::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) fail(path, QStringLiteral("cannot create %1").arg(tmp), errno);
    const bool ok = writeAllAt(fd.get(), bytes.constData(), bytes.size(), 0) && ::fsync(fd.get()) == 0;
    // errno is taken before close(), which may change it.
    const int err = errno;
    if (!ok || ::close(fd.release()) != 0) {
        ::unlink(tmpName.constData());
        // When the write and fsync succeeded, the failure came from close(), so its own errno is
        // the one reported.
        fail(path, QStringLiteral("cannot write %1").arg(tmp), ok ? errno : err);
    }
    if (::rename(tmpName.constData(), name.constData()) != 0) {
        const int e = errno;
        ::unlink(tmpName.constData());
        fail(path, QStringLiteral("cannot rename %1 over it").arg(tmp), e);
    }
    // Flushing the folder makes the rename durable; a folder that cannot be opened or flushed is
    // not reported.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) static_cast<void>(::fsync(dir.get()));
}

AtomicBatch::~AtomicBatch() {
    // Files before m_committed were renamed and have no temporary file left; the rest are closed
    // if still open and their temporary files removed.
    for (qsizetype i = m_committed; i < m_files.size(); ++i) {
        if (m_files[i].fd >= 0) ::close(m_files[i].fd);
        ::unlink(QFile::encodeName(m_files[i].path + QStringLiteral(".tmp")).constData());
    }
}

void AtomicBatch::add(const QString& path, const QByteArray& bytes) {
    // Once any rename has happened, the batch takes no more files.
    if (m_committed > 0) fail(path, QStringLiteral("added to a batch already committed"), 0);
    ensureFolder(path);
    const QString tmp = path + QStringLiteral(".tmp");
    const QByteArray tmpName = QFile::encodeName(tmp);
    ::unlink(tmpName.constData());
    Fd fd(::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) fail(path, QStringLiteral("cannot create %1").arg(tmp), errno);
    if (!writeAllAt(fd.get(), bytes.constData(), bytes.size(), 0)) {
        const int err = errno;
        fd.reset();
        ::unlink(tmpName.constData());
        fail(path, QStringLiteral("cannot write %1").arg(tmp), err);
    }
    // The descriptor stays open and unflushed until commit().
    m_files.append(File{path, fd.release()});
}

void AtomicBatch::commit() {
    // First every temporary file on the disk: the first flush commits the journal for all of them.
    for (File& f : m_files) {
        const QString tmp = f.path + QStringLiteral(".tmp");
        const bool ok = ::fsync(f.fd) == 0;
        const int err = errno;
        const bool closed = ::close(f.fd) == 0;
        f.fd = -1;
        // On a throw here the descriptors not reached yet stay open; the destructor closes them.
        if (!ok || !closed) fail(f.path, QStringLiteral("cannot write %1").arg(tmp), ok ? errno : err);
    }
    // Then the renames, and each folder once.
    QList<QString> folders;
    for (const File& f : m_files) {
        const QByteArray tmpName = QFile::encodeName(f.path + QStringLiteral(".tmp"));
        if (::rename(tmpName.constData(), QFile::encodeName(f.path).constData()) != 0)
            fail(f.path, QStringLiteral("cannot rename %1.tmp over it").arg(f.path), errno);
        // Counted after each rename, so committed() tells how many files were replaced before a
        // failure.
        ++m_committed;
        const QString folder = QFileInfo(f.path).path();
        if (!folders.contains(folder)) folders.append(folder);
    }
    for (const QString& folder : folders) {
        const Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Each folder is flushed once; failures to open or flush it are ignored.
        if (dir.get() >= 0) static_cast<void>(::fsync(dir.get()));
    }
}

} // namespace veltra
