// Files that would not play, remembered for a while: a zone whose files are all broken is not opened
// again at every tick. A file that changes on disk (size or modification time) is tried again at once,
// and after `forgetMs` every file is tried again.
//
// Thread: the engine's.
#pragma once

#include <QHash>
#include <QString>

namespace veltra::engine {

class RefusedFiles {
  public:
    explicit RefusedFiles(qint64 forgetMs = 60000) : m_forgetMs(forgetMs) {}

    // Whether `path` was refused lately and has not changed since (nowMs: the engine's clock).
    bool refused(const QString& path, qint64 nowMs) const;
    // Remembers `path` as refused at nowMs. Returns true the first time this file is refused in
    // this run (when the operator should hear of it), false when it was refused before.
    bool refuse(const QString& path, qint64 nowMs);

  private:
    struct Entry {
        qint64 at = 0;
        qint64 size = -1;
        qint64 modified = 0;
    };
    static Entry stamp(const QString& path, qint64 nowMs);

    qint64 m_forgetMs;
    QHash<QString, Entry> m_files;
};

} // namespace veltra::engine
