#include "playout/web/snapshot.h"

namespace veltra::web {

void SnapshotBox::publish(WebSnapshot snapshot) {
    auto next = std::make_shared<const WebSnapshot>(std::move(snapshot));
    std::shared_ptr<const WebSnapshot> old;
    {
        const std::lock_guard lock(m_mutex);
        old = std::exchange(m_current, std::move(next));
        ++m_serial;
    }
    // `old` is freed here, outside the lock, unless a reader still holds it.
}

std::shared_ptr<const WebSnapshot> SnapshotBox::current() const {
    const std::lock_guard lock(m_mutex);
    return m_current;
}

quint64 SnapshotBox::serial() const {
    const std::lock_guard lock(m_mutex);
    return m_serial;
}

} // namespace veltra::web
