// Today's programs as their day files hold them now, whoever wrote them: playout's own editor and wizard,
// veltra-program, the recorder's upkeep, or an engineer's copy. A day file is known by its identity (the
// device and inode that a rename replaces, its size and time of change); when the identity of today's
// music or commercials file changes, the file is read and handed to the engine, which takes it as its day
// arrays and brings the music and commercials windows up to date.
//
// A file that disappears was either removed on purpose (the program deleted, an undo back to an empty
// program: the schedule lock's removal leaves a mark, common/schedulelock.h), and then nothing of it may
// play any more, or it went missing through a fault, and then playout keeps what it had loaded and says so.
//
// Threads: watch(), poll() and takeUpdates() on the engine's thread, never waiting on the disk in the
// threaded watch: its reads run on a thread of its own (ThreadedProgramWatch, on air), while the inline
// watch reads inside poll() (InlineProgramWatch, for the virtual clock, where the order of events must be
// reproducible and the tick's own time does not count).
#pragma once

#include "common/installation.h"
#include "common/schedule.h"

#include <QList>
#include <QString>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace veltra::engine {

// What identifies one version of a file. Two readings are equal when nothing was written in between.
struct FileIdentity {
    bool exists = false;
    quint64 device = 0, inode = 0;
    qint64 size = 0;
    qint64 changedNs = 0; // time of the last change of the contents (ns since the epoch)
    qint64 statusNs = 0;  // time of the last change of the inode

    bool operator==(const FileIdentity&) const = default;
    qint64 changedMs() const { return changedNs / 1000000; }
};

// The identity of the file at `path` now (follows a symbolic link); `exists` false when there is none.
FileIdentity identityOf(const QString& path);

// One reading of a day file, measured against how it was seen before.
struct ProgramRead {
    enum class What {
        Unchanged, // the same identity as before: nothing read
        Loaded,    // read whole: `arrays`
        Removed,   // gone, removed on purpose since it was seen: the program is empty
        Missing,   // gone without a mark of removal (a fault): keep what was loaded
        Unreadable // there, but it cannot be read: keep what was loaded; `why`
    };
    What what = What::Unchanged;
    FileIdentity identity;
    std::shared_ptr<const DayArrays> arrays; // Loaded
    QString why;                             // Unreadable
};

// Reads the day file at `path` when its identity differs from `seen` (any thread; reads the disk).
ProgramRead readProgram(const QString& path, const FileIdentity& seen);

// A change of one of today's day files, for the engine.
struct ProgramUpdate {
    DayKind kind = DayKind::Music;
    QString path;
    ProgramRead read;
};

class ProgramWatch {
  public:
    virtual ~ProgramWatch() = default;
    // The files to follow (today's music and commercials day files) and their identities as the engine
    // last read them. A change of paths forgets the changes of the old paths not yet taken.
    virtual void watch(const QString& musicPath, const FileIdentity& music, const QString& spotPath,
                       const FileIdentity& spots) = 0;
    // The engine read one of the files itself (its own editor's change): the watch takes it as seen.
    virtual void seen(DayKind kind, const FileIdentity& identity) = 0;
    // Once a second: the inline watch looks at the files now; the threaded one looks on its own.
    virtual void poll() {}
    // The changes found since the last call, oldest first.
    virtual QList<ProgramUpdate> takeUpdates() = 0;
};

// The state both watches keep: the paths and what was seen of them.
class ProgramFiles {
  public:
    void watch(const QString& musicPath, const FileIdentity& music, const QString& spotPath,
               const FileIdentity& spots);
    void seen(DayKind kind, const FileIdentity& identity);
    // Looks at both files now; appends a change of either to `out`.
    void look(QList<ProgramUpdate>& out);

  private:
    struct Watched {
        QString path;
        FileIdentity identity; // as last seen: a Missing or Unreadable state is reported once
    };
    std::array<Watched, 2> m_files; // music, commercials
};

class InlineProgramWatch final : public ProgramWatch {
  public:
    void watch(const QString& musicPath, const FileIdentity& music, const QString& spotPath,
               const FileIdentity& spots) override;
    void seen(DayKind kind, const FileIdentity& identity) override;
    void poll() override;
    QList<ProgramUpdate> takeUpdates() override;

  private:
    ProgramFiles m_files;
    QList<ProgramUpdate> m_updates;
};

class ThreadedProgramWatch final : public ProgramWatch {
  public:
    static constexpr std::chrono::milliseconds kDefaultPeriod{250};
    // `period`: how often the thread looks at the files.
    explicit ThreadedProgramWatch(std::chrono::milliseconds period = kDefaultPeriod);
    ~ThreadedProgramWatch() override;
    void watch(const QString& musicPath, const FileIdentity& music, const QString& spotPath,
               const FileIdentity& spots) override;
    void seen(DayKind kind, const FileIdentity& identity) override;
    QList<ProgramUpdate> takeUpdates() override;

  private:
    void run();

    const std::chrono::milliseconds m_period;
    // Guards everything below except m_thread; held only to copy or move small values in and out, never
    // while the disk is read.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    ProgramFiles m_files;
    quint64 m_generation = 0; // counts watch() and seen(): a look made before one of them is dropped
    QList<ProgramUpdate> m_updates;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace veltra::engine
