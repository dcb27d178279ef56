// What the fuzz harnesses share: the input as a file in a private folder (the readers take paths), and
// a check that stops the run with a message when a rule the readers promise is broken.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace veltra::fuzz {

// A folder of this process, on a memory file system when there is one.
inline const QString& folder() {
    static const QString dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        const QString d = base + QStringLiteral("/veltra-fuzz-%1").arg(::getpid());
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

// Writes the input to `name` in the folder (replacing what was there) and returns the path.
inline QString asFile(const QString& name, const uint8_t* data, size_t size) {
    const QString path = folder() + QLatin1Char('/') + name;
    const QByteArray p = path.toLocal8Bit();
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    ::close(fd);
    return path;
}

[[noreturn]] inline void broken(const char* rule) {
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

#define VELTRA_FUZZ_CHECK(cond)                                                                            \
    do {                                                                                                   \
        if (!(cond)) ::veltra::fuzz::broken(#cond);                                                        \
    } while (false)

} // namespace veltra::fuzz
