// The faults the soak injects and undoes: broken audio files, the lost output, the locked library, the
// play log's folder unusable and the clock's jumps.
#include "soak.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace veltra::soak {

namespace {

// Offset of a chunk's header in a RIFF file's first bytes, -1 when it is not there.
qint64 chunkOffset(const QByteArray& head, const char* id) {
    // Walks the chunks after the 12-byte RIFF/WAVE header. Each chunk has a 4-byte id and a
    // little-endian 4-byte size, and an odd size is padded by one byte. So a 25-byte "LIST" chunk
    // at 12 puts the next header at 12 + 8 + 25 + 1 = 46. Only chunks whose 8-byte header lies
    // wholly inside `head` are seen.
    qint64 at = 12;
    while (at + 8 <= head.size()) {
        if (head.mid(at, 4) == id) return at;
        const quint32 size = quint32(quint8(head[at + 4])) | quint32(quint8(head[at + 5])) << 8 |
                             quint32(quint8(head[at + 6])) << 16 | quint32(quint8(head[at + 7])) << 24;
        at += 8 + size + (size & 1);
    }
    return -1;
}

// Stores `v` little-endian, lowest byte first, as RIFF fields are stored; `at + 3` must lie inside
// `b`.
void put32(QByteArray& b, qint64 at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

} // namespace

const char* faultName(FaultKind k) {
    switch (k) {
    case FaultKind::Missing:
        return "audio file missing";
    case FaultKind::CutShort:
        return "audio file cut short";
    case FaultKind::Garbage:
        return "audio file of garbage bytes";
    case FaultKind::SevenHertz:
        return "WAV header claiming 7 Hz";
    case FaultKind::BadFmt:
        return "WAV fmt chunk damaged";
    case FaultKind::RemovedWhileQueued:
        return "queued commercial's file removed";
    case FaultKind::OutputLost:
        return "sound output lost for 30 s";
    case FaultKind::LibraryLocked:
        return "library locked by a writer for 15 s (wall clock)";
    case FaultKind::LogFolderUnusable:
        return "play log's folder unusable for 60 s (wall clock)";
    }
    // Reached only by a value that is none of the nine kinds.
    return "";
}

void Soak::planFaults() {
    // Every kind once a day, each at its own random moment between 00:30 and 23:30 of elapsed time; in a
    // run shorter than a day, once in the run, away from its first and last 48th as well.
    const qint64 period = std::min(kMsPerDay, m_o.lengthMs());
    for (qint64 from = 0; from + period <= m_o.lengthMs(); from += period)
        for (int k = 0; k < kFaultKinds; ++k) {
            const qint64 at =
                from + std::uniform_int_distribution<qint64>(period / 48, period - period / 48)(m_rng);
            m_plan.push_back({at, FaultKind(k)});
        }
    // Draws come in kind order within each period; sorting puts the whole plan in order of elapsed
    // time.
    std::sort(m_plan.begin(), m_plan.end(),
              [](const PlannedFault& a, const PlannedFault& b) { return a.atElapsedMs < b.atElapsedMs; });
}

void Soak::restoreFile(const FileFault& f) {
    // For a missing-file fault the file is already gone and this remove finds nothing; for the
    // others it clears the damaged file, since QFile::rename does not overwrite an existing name.
    QFile::remove(f.file);
    if (!QFile::rename(f.saved, f.file))
        std::fprintf(stderr, "veltra-soak: cannot put back %s\n", qPrintable(f.file));
}

bool Soak::fileFault(FaultKind kind, const LocalTime& now) {
    // The song queued next in the music window when it fits (WAV for the header faults), else a song of
    // the zone on the air now; never a file another fault holds.
    const bool needWav = kind == FaultKind::SevenHertz || kind == FaultKind::BadFmt;
    const MusicWindow& window = m_station->engine().music();
    // Empty when the window has nothing left to play, so no song counts as queued.
    const QString queued = window.index < window.count ? window.slot[size_t(window.index)].file : QString();
    QList<int> candidates;
    for (int i : m_zoneSongs[size_t(zoneAt(now.msOfDay))]) {
        const Track& t = m_songs[size_t(i)];
        const bool held = std::any_of(m_fileFaults.begin(), m_fileFaults.end(),
                                      [&t](const FileFault& f) { return f.file == t.file; });
        // Held files are skipped because a second fault on one file would copy the damaged file
        // over its `.saved` original.
        if (held || (needWav && !t.wav)) continue;
        if (t.file == queued) {
            // The queued song, when eligible, replaces the list and ends the scan, so the draw
            // below must pick it.
            candidates = {i};
            break;
        }
        candidates.append(i);
    }
    if (candidates.isEmpty()) return false;
    const Track& t = m_songs[size_t(
        candidates[std::uniform_int_distribution<qsizetype>(0, candidates.size() - 1)(m_rng)])];
    // The file is put back 45 minutes (2,700,000 ms) of elapsed run time later.
    FileFault f{t.file, t.file + QStringLiteral(".saved"), m_elapsed + 45 * 60'000, kind, t.key};
    if (kind == FaultKind::Missing) {
        // The file itself is moved aside, so restoreFile's rename brings back the original bytes.
        if (!QFile::rename(f.file, f.saved)) return false;
    } else {
        // The other kinds keep a copy and damage the file in place. Returning false here leaves
        // the fault unrecorded and uncounted.
        if (!QFile::copy(f.file, f.saved)) return false;
        QFile file(f.file);
        if (!file.open(QIODevice::ReadWrite)) return false;
        if (kind == FaultKind::CutShort) {
            // Keeps 30% of the bytes: a 4,000,000-byte file is cut to 1,200,000.
            file.resize(file.size() * 3 / 10);
        } else if (kind == FaultKind::Garbage) {
            // 64 KiB of random bytes overwrite the start, and the resize drops all that follows,
            // whatever the file's length was. Each byte is the low 8 bits of one draw.
            QByteArray junk(64 * 1024, 0);
            for (char& c : junk)
                c = char(m_rng());
            file.write(junk);
            file.resize(junk.size());
        } else {
            // Only the first 256 bytes are searched; a fmt chunk that starts later counts as
            // absent and the fault is not applied.
            QByteArray head = file.read(256);
            const qint64 fmt = chunkOffset(head, "fmt ");
            if (fmt < 0) return false;
            // After the chunk's 8-byte header come the format tag (+8), channels (+10), sample
            // rate (+12) and bytes per second (+16). 14 is 7 Hz times the 2 bytes of a mono 16-bit
            // frame, so the two fields agree.
            if (kind == FaultKind::SevenHertz) {
                put32(head, fmt + 12, 7);  // sample rate
                put32(head, fmt + 16, 14); // bytes per second
            } else {
                head[fmt + 8] = char(0xFF); // format tag 0xFFFF, no channels, a chunk of 3 bytes
                head[fmt + 9] = char(0xFF);
                head[fmt + 10] = 0;
                head[fmt + 11] = 0;
                put32(head, fmt + 4, 3);
            }
            // The altered header goes back over the same bytes, so the file's length and audio
            // data are unchanged.
            file.seek(0);
            file.write(head);
        }
    }
    event(now, QStringLiteral("fault: %1: %2%3")
                   .arg(QString::fromLatin1(faultName(kind)), t.file,
                        t.file == queued ? QStringLiteral(" (queued next)") : QString()));
    m_fileFaults.push_back(f);
    return true;
}

void Soak::lockLibrary() {
    // Assigning to a joinable std::thread would terminate the program. The join also waits out any
    // holder still inside its 15 s.
    if (m_libraryHolder.joinable()) m_libraryHolder.join();
    const QString dbFile = m_folder + QStringLiteral("/db/library.sqlite");
    // Reset before the thread exists; starting the thread orders this write before the thread's
    // reads, so no lock is needed here.
    m_holderEnds = false;
    m_libraryHolder = std::thread([this, dbFile] {
        {
            // A connection of its own, made, used and removed inside this thread, as Qt requires a
            // connection to stay in the thread that created it.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("soak-holder"));
            db.setDatabaseName(dbFile);
            if (db.open()) {
                QSqlQuery q(db);
                // BEGIN EXCLUSIVE plus an update that changes nothing takes the writer's lock.
                // With the rollback journal set in prepare, readers are kept out until the
                // rollback.
                if (q.exec(QStringLiteral("BEGIN EXCLUSIVE")) &&
                    q.exec(QStringLiteral("UPDATE record SET \"Year\" = \"Year\""))) {
                    std::unique_lock<std::mutex> lock(m_holderMutex);
                    // Waits 15 s, or until undoDueFaults(true) sets m_holderEnds. The predicate
                    // covers spurious wakeups and a notify sent before the wait began.
                    m_holderWake.wait_for(lock, std::chrono::seconds(15), [this] { return m_holderEnds; });
                    q.exec(QStringLiteral("ROLLBACK"));
                } else {
                    std::fprintf(stderr, "veltra-soak: the library could not be locked\n");
                }
                q.finish();
                db.close();
            }
        }
        // The inner scope has already destroyed the query and the handle, so the connection name
        // is no longer in use when it is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("soak-holder"));
    });
}

void Soak::startFault(FaultKind kind, const LocalTime& now) {
    switch (kind) {
    case FaultKind::Missing:
    case FaultKind::CutShort:
    case FaultKind::Garbage:
    case FaultKind::SevenHertz:
    case FaultKind::BadFmt:
        // A file fault with no candidate, or one that failed, returns before the count.
        if (!fileFault(kind, now)) return;
        break;
    case FaultKind::RemovedWhileQueued:
        m_removeQueued = true; // at the next break's first commercial
        event(now,
              QStringLiteral("fault armed: %1 at the next break").arg(QString::fromLatin1(faultName(kind))));
        break;
    case FaultKind::OutputLost:
        // Only one output loss at a time; a second one while the first lasts neither extends it
        // nor counts.
        if (m_outputBackAt >= 0) return;
        m_station->output().setLost(true);
        m_outputGone = true;
        m_outputBackAt = m_elapsed + 30'000;
        event(now, QStringLiteral("fault: %1").arg(QString::fromLatin1(faultName(kind))));
        break;
    case FaultKind::LibraryLocked:
        // Counted even if the holder thread then fails to take the lock.
        lockLibrary();
        event(now, QStringLiteral("fault: %1").arg(QString::fromLatin1(faultName(kind))));
        break;
    case FaultKind::LogFolderUnusable:
        if (m_logBlocked) return;
        // The folder moved away and a file in its place: every write of the log fails as on a full disk.
        if (!QDir().rename(m_logFolder, m_logFolder + QStringLiteral(".away"))) return;
        {
            QFile f(m_logFolder);
            if (f.open(QIODevice::WriteOnly)) f.write("not a folder\n");
        }
        // These 60 s are wall-clock time from this timer, not elapsed run time as with the file
        // and output faults.
        m_logBlocked.emplace();
        m_logBlocked->start();
        event(now, QStringLiteral("fault: %1").arg(QString::fromLatin1(faultName(kind))));
        break;
    }
    // Only applied or armed faults reach this count.
    ++m_faultCounts[kind];
}

// With `all`, every fault in force is undone at once, without events, and the library holder is
// told to stop. Without it, only faults whose time has come are undone.
void Soak::undoDueFaults(bool all) {
    const LocalTime now = m_station->clock().now();
    for (auto it = m_fileFaults.begin(); it != m_fileFaults.end();) {
        if (all || m_elapsed >= it->untilElapsedMs) {
            restoreFile(*it);
            ++m_fileFaultsDone;
            if (it->reachedAir) ++m_fileFaultsOnAir;
            if (!all)
                event(now, QStringLiteral("undone: %1 (%2)")
                               .arg(QString::fromLatin1(faultName(it->kind)),
                                    QString::fromLatin1(it->reachedAir ? "it reached the air"
                                                                       : "it never came to the air")));
            // erase returns the next element, so the loop moves on without skipping one.
            it = m_fileFaults.erase(it);
        } else {
            ++it;
        }
    }
    if (m_outputBackAt >= 0 && (all || m_elapsed >= m_outputBackAt)) {
        m_station->output().setLost(false);
        m_outputBackAt = -1;
        if (!all) event(now, QStringLiteral("undone: the sound output is back"));
    }
    if (m_logBlocked && (all || m_logBlocked->elapsed() >= 60'000)) {
        // Removes the plain file that took the folder's name, so the moved folder can take its
        // name back.
        QFile::remove(m_logFolder);
        if (!QDir().rename(m_logFolder + QStringLiteral(".away"), m_logFolder))
            std::fprintf(stderr, "veltra-soak: cannot put back %s\n", qPrintable(m_logFolder));
        m_logBlocked.reset();
        if (!all) event(now, QStringLiteral("undone: the play log's folder is back"));
    }
    // Without `all`, the holder ends on its own after its 15 s.
    if (all && m_libraryHolder.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_holderMutex);
            m_holderEnds = true;
        }
        // Notified after the mutex is released, so the woken holder can take it at once; the join
        // then waits for its rollback and cleanup.
        m_holderWake.notify_all();
        m_libraryHolder.join();
    }
}

void Soak::clockJumps(const LocalTime& now) {
    // Summer time and its end on alternate dates, and the same across midnight: 02:00 -> 03:00 and
    // 23:50 -> 00:50 of the next date on even dates, 03:00 -> 02:00 and 00:55 -> 23:55 of the date before
    // on odd dates (counted from the first date; each jump once per date).
    const qint64 day = m_first.daysTo(now.date);
    const auto jump = [&](int id, qint64 atMs, qint64 deltaMs, const char* what) {
        // One key per date and jump; ids 0–3 stay under 8, so keys never collide. Once recorded,
        // the jump back from 03:00 does not fire again when the clock reaches 03:00 a second time
        // that date.
        const qint64 key = now.date.toJulianDay() * 8 + id;
        // Fires anywhere in a five-minute window from its moment, so a check made after the exact
        // time still catches it.
        if (m_jumpsDone.count(key) || now.msOfDay < atMs || now.msOfDay >= atMs + 5 * 60'000) return;
        m_jumpsDone.insert(key);
        const QDateTime to = now.toDateTime().addMSecs(deltaMs);
        event(now, QStringLiteral("fault: the clock is set %1 to %2")
                       .arg(QString::fromLatin1(what), to.toString(Qt::ISODate)));
        m_station->jumpTo(to);
    };
    // In C++, -1 % 2 is -1; adding 2 and taking % 2 again gives 1, so negative days keep their
    // parity.
    if ((day % 2 + 2) % 2 == 0) {
        jump(0, 2 * 3'600'000, 3'600'000, "forward an hour");
        jump(1, 23 * 3'600'000 + 50 * 60'000, 3'600'000, "forward an hour across midnight");
    } else {
        jump(2, 3 * 3'600'000, -3'600'000, "back an hour");
        jump(3, 55 * 60'000, -3'600'000, "back an hour across midnight");
    }
}

} // namespace veltra::soak
