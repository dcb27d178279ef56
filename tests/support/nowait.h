// FIFOs put where a program expects a plain file, and a watchdog that turns a wait on one into a test
// failure instead of a hung test run: when the guarded code has not finished after a few seconds, the
// watchdog opens each FIFO from the other side (which lets a waiting open go on and a read see the end)
// and records that it had to. An alarm ends the test program should even that not free it.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltra::test {

inline void makeFifo(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0) << path.toStdString();
}

class NoWaitGuard {
  public:
    explicit NoWaitGuard(QStringList fifos, int seconds = 5) : m_fifos(std::move(fifos)) {
        ::alarm(unsigned(seconds * 6));
        m_thread = std::thread([this, seconds] {
            std::unique_lock lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) return;
            m_fired = true;
            while (!m_done) {
                for (const QString& f : m_fifos) {
                    const int fd = ::open(QFile::encodeName(f).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) ::close(fd);
                }
                m_cv.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; });
            }
        });
    }
    NoWaitGuard(const NoWaitGuard&) = delete;
    NoWaitGuard& operator=(const NoWaitGuard&) = delete;
    ~NoWaitGuard() {
        finish();
        ::alarm(0);
    }
    // Ends the watch; true when the guarded code had to be freed from a wait.
    bool finish() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return m_fired;
    }

  private:
    QStringList m_fifos;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

} // namespace veltra::test
