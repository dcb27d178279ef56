/*
 * Serialises every rewrite and removal of the schedule files in one data folder through an
 * exclusive flock on its schedule.lock file. The ScheduleLock constructor takes the lock and its
 * destructor releases it by closing the descriptor. rewriteScheduleFile and removeScheduleFile
 * take the lock for the folder of the given path, then call their Locked counterparts, which a
 * caller already holding the lock uses directly. Each removal appends a timestamped line to
 * schedule.removed, which removedOnPurpose reads without the lock.
 */
#include "common/schedulelock.h"

#include "common/openfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace veltra {

namespace {

// Every failure becomes a RecordFileError whose text is the path, then what, then the system's
// text for err; passing 0 leaves the reason out.
[[noreturn]] void fail(const QString& path, const QString& what, int err) {
    QString text = QStringLiteral("%1: %2").arg(path, what);
    if (err != 0) text += QStringLiteral(": ") + fileErrorText(err);
    throw RecordFileError(text.toStdString());
}

} // namespace

QString ScheduleLock::lockPath(const QString& dataFolder) {
    return dataFolder + QStringLiteral("/schedule.lock");
}

ScheduleLock::ScheduleLock(const QString& dataFolder, std::chrono::milliseconds wait,
                           const std::function<void()>& whileWaiting) {
    const QString path = lockPath(dataFolder);
    if (!QDir().mkpath(dataFolder)) fail(path, QStringLiteral("cannot create the folder %1").arg(dataFolder), 0);
    m_fd = openRegularFile(path, O_RDWR | O_CREAT, 0666);
    if (m_fd < 0) fail(path, QStringLiteral("cannot open the lock of the schedule files"), errno);

    // Polled rather than a blocking flock: a wait that cannot run out would hang the editor behind a
    // program that never lets go.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Without a callback the pause doubles from 1 ms: 1, 2, 4, 8, 16, 32, then 50 ms for every
    // later try.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // A non-blocking try; the deadline is checked only after a failed try, so even a zero wait
        // makes one attempt.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            fail(path, QStringLiteral("cannot take the lock of the schedule files"), err);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(m_fd);
            m_fd = -1;
            throw ScheduleBusy(
                QStringLiteral("The schedule files are being changed by another program (%1 is held for more than "
                               "%2 s); nothing was changed, try again.")
                    .arg(path)
                    .arg(double(wait.count()) / 1000.0)
                    .toStdString());
        }
        if (whileWaiting) {
            whileWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }
}

ScheduleLock::~ScheduleLock() {
    if (m_fd >= 0) ::close(m_fd); // closing the descriptor releases the lock
}

QList<ScheduleRecord> rewriteScheduleFile(const QString& path,
                                          const std::function<bool(QList<ScheduleRecord>&)>& edit,
                                          std::chrono::milliseconds wait) {
    // The folder comes from the absolute path, so relative and absolute spellings of files in one
    // folder share the same lock file.
    const ScheduleLock lock(QFileInfo(path).absolutePath(), wait);
    return rewriteScheduleFileLocked(path, edit);
}

QList<ScheduleRecord> rewriteScheduleFileLocked(const QString& path,
                                                const std::function<bool(QList<ScheduleRecord>&)>& edit) {
    QList<ScheduleRecord> records;
    // A missing file reads as an empty list; one that exists but cannot be read throws before edit
    // runs.
    if (QFileInfo::exists(path)) {
        auto file = readDayFile(path);
        if (!file) fail(path, QStringLiteral("cannot read the program"), errno);
        records = std::move(file->records);
    }
    // An exception from edit propagates before any write, leaving the file as it was; returning
    // false also skips the write.
    if (edit(records)) writeDayFile(path, records);
    return records;
}

void removeScheduleFile(const QString& path, std::chrono::milliseconds wait) {
    const ScheduleLock lock(QFileInfo(path).absolutePath(), wait);
    removeScheduleFileLocked(path);
}

QString removalMarksPath(const QString& dataFolder) {
    return dataFolder + QStringLiteral("/schedule.removed");
}

namespace {

struct RemovalMark {
    qint64 ms = 0;
    QString name;
};

QList<RemovalMark> readRemovalMarks(const QString& folder) {
    QList<RemovalMark> marks;
    const int fd = openRegularFile(removalMarksPath(folder), O_RDONLY);
    if (fd < 0) return marks;
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > 64 * 1024) break; // never more than the newest marks are written
    }
    ::close(fd);
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        // Skips the empty piece after the final newline, lines with no space and lines that begin
        // with one; a line whose time is no number is dropped below.
        if (space <= 0) continue;
        bool ok = false;
        const qint64 ms = line.left(space).toLongLong(&ok);
        if (ok) marks.append({ms, QFile::decodeName(line.mid(space + 1))});
    }
    return marks;
}

// Under the lock: the mark of a removal of `path` now.
void markRemoval(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    QList<RemovalMark> marks = readRemovalMarks(folder);
    marks.append({QDateTime::currentMSecsSinceEpoch(), QFileInfo(path).fileName()});
    // Keeps only the newest 64: with 64 marks read and one appended, remove(0, 1) drops the
    // oldest.
    if (marks.size() > kRemovalMarks) marks.remove(0, marks.size() - kRemovalMarks);
    QByteArray bytes;
    for (const RemovalMark& m : marks)
        bytes += QByteArray::number(m.ms) + ' ' + QFile::encodeName(m.name) + '\n';
    writeFileAtomically(removalMarksPath(folder), bytes);
}

} // namespace

void removeScheduleFileLocked(const QString& path) {
    // exists() follows symlinks, so a dangling link counts as missing there; the isSymLink test
    // still lets unlink remove the link itself.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return;
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        fail(path, QStringLiteral("cannot delete the program"), errno);
    // the removal itself made durable: the folder's entry is gone after a power loss too
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    try {
        markRemoval(path);
    } catch (const RecordFileError&) {
        // the file is gone; without its mark a player of today's programs keeps what it had loaded
    }
}

bool removedOnPurpose(const QString& path, qint64 sinceMs) {
    const QString name = QFileInfo(path).fileName();
    for (const RemovalMark& m : readRemovalMarks(QFileInfo(path).absolutePath()))
        if (m.name == name && m.ms >= sinceMs) return true;
    return false;
}

} // namespace veltra
