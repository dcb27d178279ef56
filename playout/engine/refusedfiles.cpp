#include "playout/engine/refusedfiles.h"

#include <QFileInfo>

namespace veltra::engine {

namespace {
constexpr qsizetype kMostRemembered = 4096;
}

RefusedFiles::Entry RefusedFiles::stamp(const QString& path, qint64 nowMs) {
    const QFileInfo info(path);
    Entry e;
    e.at = nowMs;
    if (info.exists()) {
        e.size = info.size();
        e.modified = info.lastModified().toMSecsSinceEpoch();
    }
    return e;
}

bool RefusedFiles::refused(const QString& path, qint64 nowMs) const {
    const auto it = m_files.constFind(path);
    if (it == m_files.cend()) return false;
    // A clock set back also ends the memory.
    if (nowMs < it->at || nowMs - it->at >= m_forgetMs) return false;
    const Entry now = stamp(path, nowMs);
    return now.size == it->size && now.modified == it->modified;
}

bool RefusedFiles::refuse(const QString& path, qint64 nowMs) {
    const bool first = !m_files.contains(path);
    if (first && m_files.size() >= kMostRemembered) {
        // Keep the memory bounded: forget what is no longer remembered anyway.
        for (auto it = m_files.begin(); it != m_files.end();)
            it = nowMs - it->at >= m_forgetMs || nowMs < it->at ? m_files.erase(it) : std::next(it);
        if (m_files.size() >= kMostRemembered) m_files.clear();
    }
    m_files.insert(path, stamp(path, nowMs));
    return first;
}

} // namespace veltra::engine
