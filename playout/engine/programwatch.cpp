#include "playout/engine/programwatch.h"

#include "common/openfile.h"
#include "common/schedulelock.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace veltra::engine {

FileIdentity identityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    FileIdentity id;
    id.exists = true;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.changedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.statusNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

ProgramRead readProgram(const QString& path, const FileIdentity& seen) {
    ProgramRead r;
    r.identity = identityOf(path);
    if (r.identity == seen) return r;
    if (!r.identity.exists) {
        // Gone since it was seen: on purpose when the removal left its mark after the file's last write.
        r.what = removedOnPurpose(path, seen.changedMs()) ? ProgramRead::What::Removed : ProgramRead::What::Missing;
        return r;
    }
    auto arrays = std::make_shared<DayArrays>();
    errno = 0;
    if (!loadDayArrays(path, *arrays)) {
        r.what = ProgramRead::What::Unreadable;
        r.why = errno != 0 ? fileErrorText(errno) : QStringLiteral("it is not a regular file");
        return r;
    }
    // A rename between the look and the read: this reading may be of either version. The next look reads
    // it again under its new identity.
    if (identityOf(path) != r.identity) {
        r.identity = seen;
        return r;
    }
    r.what = ProgramRead::What::Loaded;
    r.arrays = std::move(arrays);
    return r;
}

// ---- the state of both watches ----

void ProgramFiles::watch(const QString& musicPath, const FileIdentity& music, const QString& spotPath,
                         const FileIdentity& spots) {
    m_files[0] = {musicPath, music};
    m_files[1] = {spotPath, spots};
}

void ProgramFiles::seen(DayKind kind, const FileIdentity& identity) {
    m_files[kind == DayKind::Music ? 0 : 1].identity = identity;
}

void ProgramFiles::look(QList<ProgramUpdate>& out) {
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        Watched& w = m_files[i];
        if (w.path.isEmpty()) continue;
        ProgramRead r = readProgram(w.path, w.identity);
        if (r.what == ProgramRead::What::Unchanged) continue;
        w.identity = r.identity;
        out.append({i == 0 ? DayKind::Music : DayKind::Commercials, w.path, std::move(r)});
    }
}

// ---- inline ----

void InlineProgramWatch::watch(const QString& musicPath, const FileIdentity& music, const QString& spotPath,
                               const FileIdentity& spots) {
    m_files.watch(musicPath, music, spotPath, spots);
    m_updates.clear();
}

void InlineProgramWatch::seen(DayKind kind, const FileIdentity& identity) {
    m_files.seen(kind, identity);
    m_updates.removeIf([kind](const ProgramUpdate& u) { return u.kind == kind; });
}

void InlineProgramWatch::poll() {
    m_files.look(m_updates);
}

QList<ProgramUpdate> InlineProgramWatch::takeUpdates() {
    return std::exchange(m_updates, {});
}

// ---- on its own thread ----

ThreadedProgramWatch::ThreadedProgramWatch(std::chrono::milliseconds period)
    : m_period(period), m_thread([this] { run(); }) {}

ThreadedProgramWatch::~ThreadedProgramWatch() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ThreadedProgramWatch::watch(const QString& musicPath, const FileIdentity& music, const QString& spotPath,
                                 const FileIdentity& spots) {
    {
        std::lock_guard lock(m_mutex);
        m_files.watch(musicPath, music, spotPath, spots);
        m_updates.clear();
        ++m_generation;
    }
    m_wake.notify_one();
}

void ThreadedProgramWatch::seen(DayKind kind, const FileIdentity& identity) {
    std::lock_guard lock(m_mutex);
    m_files.seen(kind, identity);
    // an older reading of the same file, not yet taken, must not undo what the engine has now
    m_updates.removeIf([kind](const ProgramUpdate& u) { return u.kind == kind; });
    ++m_generation;
}

QList<ProgramUpdate> ThreadedProgramWatch::takeUpdates() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_updates, {});
}

void ThreadedProgramWatch::run() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        ProgramFiles files = m_files;
        const quint64 generation = m_generation;
        lock.unlock();
        QList<ProgramUpdate> found;
        files.look(found); // the disk, without the lock
        lock.lock();
        if (generation == m_generation) { // nothing told in between: this look stands
            m_files = std::move(files);
            m_updates += found;
        }
        m_wake.wait_for(lock, m_period, [this] { return m_quit; });
    }
}

} // namespace veltra::engine
