// What the processing steps share: an owned file descriptor, the gauge, the outcomes and the little-endian
// writes of a WAVE header.
// Thread: any.
#pragma once

#include "recorder/processing/audiosteps.h"

#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace veltra::rec::steps {

// An open file descriptor, closed at the end of its scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd;
};

// The gauge of a step: done x 100 / total, rounded to the nearest, told when it changes.
class Gauge {
  public:
    Gauge(const StepControl& control, int64_t total, bool cut = false)
        : m_control(control), m_total(total), m_cut(cut) {}
    void set(int64_t done) {
        if (!m_control.gauge || m_total <= 0) return;
        const int64_t p = m_cut ? done * 100 / m_total : (done * 100 + m_total / 2) / m_total;
        const int percent = int(std::clamp<int64_t>(p, 0, 100));
        if (percent != m_last) {
            m_last = percent;
            m_control.gauge(percent);
        }
    }

  private:
    const StepControl& m_control;
    int64_t m_total;
    bool m_cut;
    int m_last = -1;
};

inline void put16(char* p, uint32_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}
inline void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

inline StepOutcome notDone(const QString& why) {
    return StepOutcome{StepResult::NotDone, why};
}
inline StepOutcome aborted() {
    return StepOutcome{StepResult::Aborted, {}};
}
inline StepOutcome finished() {
    return StepOutcome{StepResult::Done, {}};
}

} // namespace veltra::rec::steps
