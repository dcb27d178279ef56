// An open file descriptor that is closed when its owner goes, for the places that talk to the file
// system directly (atomic replacement, record appends, locks, reading at offsets).
// Thread: the owner's.
#pragma once

#include <unistd.h>
#include <utility>

namespace veltra {

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    // Gives the descriptor up (to close it by hand and see the result).
    int release() { return std::exchange(m_fd, -1); }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

} // namespace veltra
