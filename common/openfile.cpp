/*
 * Opens paths only when they are regular files. A stat before the open refuses anything else, the
 * open itself is non-blocking, and an fstat of the opened descriptor checks again. Blocking mode
 * is restored before the descriptor is handed out. openRegularForReading wraps such a descriptor
 * in a QFile, and writeOwnerOnlyFile replaces a file through a mode 600 temporary file and a
 * rename.
 */
#include "common/openfile.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra {

int openRegularFile(const QString& path, int flags, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = kNotRegularFile;
            return -1;
        }
    } else if (errno != ENOENT || !(flags & O_CREAT)) {
        return -1;
    }
    // Non-blocking, so that a FIFO or a device swapped in since the look cannot make the open wait.
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // The descriptor's own file is checked again, since the path may name something else by now.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = kNotRegularFile;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK makes later reads and writes block as usual.
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool openRegularForReading(QFile& file, const QString& path, QString* error) {
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (error) *error = fileErrorText(errno);
        return false;
    }
    // On success the QFile owns the descriptor and closes it; on failure it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

QString fileErrorText(int err) {
    return err == kNotRegularFile ? QStringLiteral("it is not a regular file") : qt_error_string(err);
}

int writeOwnerOnlyFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        ok = n > 0;
        if (ok) done += n;
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        const int failure = errno != 0 ? errno : EIO;
        ::unlink(temp.constData());
        return failure;
    }
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

} // namespace veltra
