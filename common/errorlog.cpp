#include "common/errorlog.h"

#include "common/openfile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra {

ErrorLog::ErrorLog(QString path, int retryMs, int drainMs, int maxQueued)
    : m_path(std::move(path)), m_retryMs(std::max(1, retryMs)), m_drainMs(std::max(0, drainMs)),
      m_maxQueued(std::max(2, maxQueued)), m_worker([this] { run(); }) {}

ErrorLog::~ErrorLog() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
    if (m_fd >= 0) ::close(m_fd);
}

QByteArray ErrorLog::line(const QDateTime& at, const QString& text) {
    QString t = text;
    for (QChar& c : t)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    return (at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ') + t + QLatin1Char('\n'))
        .toUtf8();
}

void ErrorLog::append(const QDateTime& at, const QString& text) {
    QByteArray l = line(at, text);
    {
        const std::lock_guard lock(m_mutex);
        // The first line may be on its way to the disk: the oldest after it make room.
        if (int(m_queue.size()) >= m_maxQueued) {
            m_queue.erase(m_queue.begin() + 1);
            ++m_dropped;
        }
        m_queue.push_back(std::move(l));
    }
    m_wake.notify_one();
}

bool ErrorLog::flush(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_queue.empty(); });
}

int ErrorLog::pending() const {
    const std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

// Worker thread.
bool ErrorLog::writeLine(const QByteArray& l) {
    const QByteArray name = QFile::encodeName(m_path);
    if (m_fd >= 0) {
        // The file was moved away or removed (a rotation by hand): the next line starts a new one.
        struct stat open {
        }, named{};
        if (::fstat(m_fd, &open) != 0 || ::stat(name.constData(), &named) != 0 ||
            open.st_ino != named.st_ino || open.st_dev != named.st_dev) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    // Never waits on a FIFO or a device put in the file's place: such a file cannot be written.
    if (m_fd < 0) m_fd = openRegularFile(m_path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (m_fd < 0) return false;
    ssize_t n;
    do
        n = ::write(m_fd, l.constData(), size_t(l.size()));
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(l.size())) {
        // The line is in the file; a failing flush is not a reason to write it twice.
        static_cast<void>(::fdatasync(m_fd));
        return true;
    }
    if (n > 0) {
        // Only a part of the line went in (a full disk): take it back, so that the retry leaves one
        // whole line.
        struct stat st {};
        if (::fstat(m_fd, &st) == 0) static_cast<void>(::ftruncate(m_fd, st.st_size - n));
    }
    ::close(m_fd);
    m_fd = -1;
    return false;
}

// Worker thread.
void ErrorLog::run() {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> giveUp; // set when a stop finds the file unwritable
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty()) break; // stopped with nothing left
        const QByteArray next = m_queue.front();
        lock.unlock();
        const bool ok = writeLine(next);
        lock.lock();
        if (ok) {
            m_queue.pop_front();
            if (m_dropped > 0) {
                m_queue.push_front(line(QDateTime::currentDateTime(),
                                        QStringLiteral("%1 lines were lost: the error log could not be "
                                                       "written for too long")
                                            .arg(m_dropped)));
                m_dropped = 0;
            }
            if (m_queue.empty()) m_written.notify_all();
            continue;
        }
        if (m_stop) {
            if (!giveUp) giveUp = Clock::now() + std::chrono::milliseconds(m_drainMs);
            if (Clock::now() >= *giveUp) break; // the lines that could not be written are lost
            m_wake.wait_until(lock, std::min(*giveUp, Clock::now() + std::chrono::milliseconds(m_retryMs)));
            continue;
        }
        // Try again after a pause; a stop ends the pause at once (the drain has its own clock).
        m_wake.wait_for(lock, std::chrono::milliseconds(m_retryMs), [this] { return m_stop; });
    }
}

} // namespace veltra
