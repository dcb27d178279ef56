// Every file the programs write survives a crash in the middle of a write. For each writer (the play
// history append: ADDtoHistory, and, where the play log's writer thread is built, appendRecords with
// several records and the PlayLog itself; radio.ini's update of several keys; the library's write
// transactions; a day file's append and its whole rewrite) a helper program
// (crashwriter) writes numbered steps in a loop and reports each step that has returned; the test kills it
// with SIGKILL at random moments (a fixed seed, from a microsecond to tens of milliseconds after it
// started writing, some while it is still starting), many times over, and after each kill checks:
// - the file opens and reads through the programs' own readers;
// - it holds whole steps only, each exactly as written, and at least every step reported before the
//   kill, at most the one write that was under way besides;
// - radio.ini is byte for byte the file of one step (all keys old or all new, every other line as it
//   was); the library passes SQLite's integrity check and holds the rows of one committed transaction;
// - then the next writer (the test itself, like a restarted program) writes the next step: a record cut
//   short at the end is overwritten, a temporary file left behind is no obstacle and does not remain.
#include "common/ini.h"
#include "common/library.h"
#include "common/recordfile.h"
#include "crashwriters.h"
#include "support/tempdir.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Readable parameters and failure messages.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << b.size() << " bytes \"" << b.left(2000).toPercentEncoding(" ;=[]/:-").toStdString() << '"';
}

using namespace veltra;
namespace crash = veltra::test::crash;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kKills = 50;
constexpr double kShortestDelay = 1e-6, kLongestDelay = 30e-3; // seconds, drawn on a log scale
constexpr int kFromStartEvery = 8; // every 8th kill (the first too) is timed from the program's start
constexpr auto kReadyWait = std::chrono::seconds(30);

// The helper program, writing one kind of file in a loop.
class Writer {
  public:
    Writer(const QString& kind, const QString& folder, qint64 first) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const std::string program = VELTRA_CRASHWRITER, k = kind.toStdString(),
                          f = QFile::encodeName(folder).toStdString(), n = std::to_string(first),
                          parent = std::to_string(::getpid());
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(k.c_str()),
                        const_cast<char*>(f.c_str()),       const_cast<char*>(n.c_str()),
                        const_cast<char*>(parent.c_str()),  nullptr};
        const int err = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_reports = fds[0];
        m_started = Clock::now();
        if (err != 0) {
            m_pid = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }
    ~Writer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_reports);
    }

    // Reads the reports that are there, waiting at most `wait`; false at the end of the reports.
    bool read(std::chrono::microseconds wait) {
        pollfd p{m_reports, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready <= 0) return true; // nothing yet
        char buf[4096];
        const ssize_t n = ::read(m_reports, buf, sizeof buf);
        if (n <= 0) return n < 0 && errno == EINTR;
        m_pending.append(buf, n);
        while (m_pending.size() >= 8) {
            qint64 value;
            std::memcpy(&value, m_pending.constData(), 8);
            m_pending.remove(0, 8);
            if (value < 0) {
                m_ready = true;
                m_readyAfter = Clock::now() - m_started;
            } else {
                m_lastDone = value;
            }
        }
        return true;
    }
    bool waitReady(std::chrono::seconds timeout) {
        const auto until = Clock::now() + timeout;
        while (!m_ready && Clock::now() < until)
            if (!read(std::chrono::milliseconds(10))) break;
        return m_ready;
    }
    // Lets it write until `until` (reading its reports meanwhile), then kills it. Returns how it ended:
    // empty when by the kill, else what it said.
    std::string killAt(Clock::time_point until) {
        for (auto left = until - Clock::now(); left > std::chrono::nanoseconds(0);
             left = until - Clock::now()) {
            if (left > std::chrono::microseconds(300))
                read(std::chrono::duration_cast<std::chrono::microseconds>(left) -
                     std::chrono::microseconds(250));
            // the last part is spun: a sleep would overshoot the shortest delays many times over
        }
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        const auto drained = Clock::now() + std::chrono::seconds(5);
        while (read(std::chrono::milliseconds(100)) && Clock::now() < drained) {
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return {};
        if (WIFEXITED(status))
            return "it ended by itself with exit code " + std::to_string(WEXITSTATUS(status));
        return "it ended with signal " + std::to_string(WTERMSIG(status));
    }
    Clock::time_point started() const { return m_started; }
    bool ready() const { return m_ready; }
    Clock::duration readyAfter() const { return m_readyAfter; }
    std::optional<qint64> lastDone() const { return m_lastDone; }

  private:
    pid_t m_pid = -1;
    int m_reports = -1;
    QByteArray m_pending;
    Clock::time_point m_started;
    bool m_ready = false;
    Clock::duration m_readyAfter{};
    std::optional<qint64> m_lastDone;
};

// What a check found in the file.
struct State {
    qint64 last = -1; // the last step the file holds
    qint64 tail = 0;  // bytes of a record cut short at the end
};

// Compares whole records with what each step writes; returns the number of records that match.
template <typename Expected>
qint64 matchingRecords(const RecordFileContents& c, int size, Expected expected) {
    for (qint64 i = 0; i < c.count; ++i) {
        if (c.records.mid(qsizetype(i * size), size) != expected(i)) {
            ADD_FAILURE() << "record " << i << " is not the one written";
            return i;
        }
    }
    return c.count;
}

State checkHistory(const QString& folder) {
    const QString path = crash::historyPath(folder);
    if (!QFile::exists(path)) return {}; // nothing written yet
    const auto c = readRecordFile(path, kHistoryRecordSize);
    const auto viewer = readHistoryFile(path);
    if (!c || !viewer) {
        ADD_FAILURE() << "the history cannot be read";
        return {};
    }
    EXPECT_EQ(viewer->records.size(), c->count);
    matchingRecords(*c, kHistoryRecordSize,
                    [](qint64 i) { return encodeHistoryRecord(crash::historyRecordFor(i)); });
    return {c->count - 1, c->tail};
}

State checkDayAppend(const QString& folder) {
    const QString path = crash::dayPath(folder);
    if (!QFile::exists(path)) return {};
    const auto c = readRecordFile(path, kScheduleRecordSize);
    DayArrays arrays;
    if (!c || !loadDayArrays(path, arrays)) {
        ADD_FAILURE() << "the day file cannot be read";
        return {};
    }
    EXPECT_EQ(arrays.count, std::min<qint64>(c->count, kMaxDayRecords));
    matchingRecords(*c, kScheduleRecordSize,
                    [](qint64 i) { return encodeScheduleRecord(crash::dayRecordFor(i)); });
    return {c->count - 1, c->tail};
}

State checkDayRewrite(const QString& folder) {
    const QString path = crash::dayPath(folder);
    if (!QFile::exists(path)) return {};
    const auto c = readRecordFile(path, kScheduleRecordSize);
    DayArrays arrays;
    if (!c || !loadDayArrays(path, arrays) || c->count == 0) {
        ADD_FAILURE() << "the day file cannot be read or is empty";
        return {};
    }
    EXPECT_EQ(c->tail, 0) << "a rewritten day file is cut short";
    const qint64 n = decodeScheduleRecord(c->records.constData()).start;
    EXPECT_EQ(c->count, crash::dayLength(n)) << "the day file of step " << n << " has the wrong length";
    matchingRecords(*c, kScheduleRecordSize, [n](qint64 i) {
        ScheduleRecord r = crash::dayRecordFor(i);
        r.start = qint32(n);
        return encodeScheduleRecord(r);
    });
    return {n, c->tail};
}

State checkSettings(const QString& folder) {
    const QString path = crash::iniPath(folder);
    const IniFile ini(path);
    const qint64 n = ini.readInteger(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), -1);
    EXPECT_EQ(veltra::test::readAll(path), crash::settingsText(n))
        << "radio.ini is no step's file (\"seconds\" reads " << n << ")";
    return {n, 0};
}

// The rows of the library as a reader (the history program, playout) sees them first after the kill,
// through a read-only connection; nothing when it cannot open the library.
std::optional<std::vector<LibraryRow>> rowsOfAReader(const QString& path, std::string* why) {
    try {
        LibraryDatabase reader(LibraryLocation::sqlite(path), LibraryDatabase::Access::ReadOnly);
        return reader.allRows(QStringLiteral("Aa"));
    } catch (const LibraryError& e) {
        *why = e.what();
        return std::nullopt;
    }
}

QStringList integrityCheck(const QString& path) {
    QStringList verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash-check"));
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check"))) << q.lastError().text().toStdString();
        while (q.next())
            verdict << q.value(0).toString();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("crash-check"));
    return verdict;
}

State checkLibrary(const QString& folder) {
    const QString path = crash::libraryPath(folder);
    if (!QFile::exists(path)) return {};
    std::string why;
    const auto seenByReader = rowsOfAReader(path, &why);
    const QStringList verdict = integrityCheck(path);
    EXPECT_EQ(verdict, QStringList{QStringLiteral("ok")}) << verdict.join(u'\n').toStdString();

    LibraryDatabase library(LibraryLocation::sqlite(path));
    const std::vector<LibraryRow> rows = library.allRows(QStringLiteral("Aa"));
    const auto counter = std::find_if(rows.begin(), rows.end(),
                                      [](const LibraryRow& r) { return r.Title == crash::kCounterTitle; });
    if (counter == rows.end()) { // no transaction yet (a reader finds no tables when none were made)
        EXPECT_TRUE(rows.empty()) << "rows without the counter row of their transaction";
        return {};
    }
    if (!seenByReader)
        ADD_FAILURE() << "a reader cannot open the library after the kill: " << why;
    else
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), seenByReader->begin(), seenByReader->end(),
                               [](const LibraryRow& a, const LibraryRow& b) {
                                   return a.Aa == b.Aa && a.Title == b.Title && a.Year == b.Year &&
                                          a.Bits == b.Bits && a.Start == b.Start;
                               }))
            << "a reader sees other rows than a writer";
    const qint64 n = qint64(counter->Year);
    const qint64 first = std::max<qint64>(0, n - crash::kLibraryWindow + 1);
    qint64 k = first;
    double sum = 0;
    for (const LibraryRow& r : rows) {
        if (r.Title == crash::kCounterTitle) continue;
        EXPECT_EQ(r.Title, QStringLiteral("row %1").arg(k)) << "transaction " << n;
        EXPECT_EQ(r.Year, double(k));
        EXPECT_EQ(r.Bits, double(k));
        EXPECT_EQ(r.Start, k < n ? qint32(k) : 0) << "row " << k << " of transaction " << n;
        sum += r.Year;
        ++k;
        if (::testing::Test::HasFailure()) break; // one bad row tells enough
    }
    EXPECT_EQ(k, n + 1) << "transaction " << n << " holds rows " << first << " to " << k - 1;
    EXPECT_EQ(counter->Bits, sum) << "the counter of transaction " << n << " disagrees with its rows";
    EXPECT_EQ(library.rowCount(), int(rows.size()));
    return {n, 0};
}

State check(const QString& kind, const QString& folder) {
    if (kind == QLatin1String("day-append")) return checkDayAppend(folder);
    if (kind == QLatin1String("day-rewrite")) return checkDayRewrite(folder);
    if (kind == QLatin1String("settings")) return checkSettings(folder);
    if (kind == QLatin1String("library")) return checkLibrary(folder);
    return checkHistory(folder); // history, history-batch, playlog: the same file
}

// The record file of a writer that appends records, and the bytes of its step `n`; empty for the others.
QString appendedFile(const QString& kind, const QString& folder) {
    if (kind == QLatin1String("day-append")) return crash::dayPath(folder);
    if (kind == QLatin1String("day-rewrite") || kind == QLatin1String("settings") ||
        kind == QLatin1String("library"))
        return {};
    return crash::historyPath(folder);
}
QByteArray appendedRecord(const QString& kind, qint64 n) {
    return kind == QLatin1String("day-append") ? encodeScheduleRecord(crash::dayRecordFor(n))
                                               : encodeHistoryRecord(crash::historyRecordFor(n));
}

// The temporary file of a writer that replaces its file, if it has one.
QString temporaryFile(const QString& kind, const QString& folder) {
    if (kind == QLatin1String("day-rewrite")) return crash::dayPath(folder) + QStringLiteral(".tmp");
    if (kind == QLatin1String("settings")) return crash::iniPath(folder) + QStringLiteral(".tmp");
    return {};
}

class CrashSafety : public ::testing::TestWithParam<QString> {};

TEST_P(CrashSafety, AKilledWriterLeavesWholeFilesAndTheNextWriterGoesOn) {
    const QString kind = GetParam();
    veltra::test::TempFolder dir;
    const QString folder = dir.path();
    // radio.ini starts as the file of step 0 (other sections are the recorder's); every other file starts
    // missing, and the first kill lands while the writer starts: it creates the file, its folder, the
    // library's tables.
    qint64 next = 0;
    if (kind == QLatin1String("settings")) {
        veltra::test::writeAll(crash::iniPath(folder), crash::settingsText(0));
        next = 1;
    }

    // How long the writer takes to start, measured on a folder of its own.
    Clock::duration startUp;
    {
        veltra::test::TempFolder scratch;
        Writer writer(kind, scratch.path(), 0);
        ASSERT_TRUE(writer.waitReady(kReadyWait)) << "the writer did not start";
        startUp = writer.readyAfter();
    }

    std::mt19937_64 random(20261213 + quint64(crash::writerKinds().indexOf(kind)));
    std::uniform_real_distribution<double> logDelay(std::log(kShortestDelay), std::log(kLongestDelay));
    std::uniform_real_distribution<double> startShare(0.2, 1.2);
    struct {
        int inStep = 0, cutTails = 0, plantedTails = 0, leftovers = 0, partialBatches = 0, beforeReady = 0;
        qint64 steps = 0;
    } seen;
    const auto started = Clock::now();

    for (int kill = 0; kill < kKills; ++kill) {
        const bool fromStart = kill % kFromStartEvery == 0;
        const auto delay =
            fromStart ? std::chrono::duration_cast<std::chrono::nanoseconds>(startUp * startShare(random))
                      : std::chrono::nanoseconds(qint64(std::exp(logDelay(random)) * 1e9));
        SCOPED_TRACE(QStringLiteral("%1, kill %2 after %3 µs%4")
                         .arg(kind)
                         .arg(kill)
                         .arg(double(delay.count()) / 1000.0, 0, 'f', 1)
                         .arg(fromStart ? QStringLiteral(" from the start") : QString())
                         .toStdString());
        const qint64 before = next - 1; // the last step in the file
        std::string ended;
        std::optional<qint64> done;
        {
            Writer writer(kind, folder, next);
            if (!fromStart) {
                ASSERT_TRUE(writer.waitReady(kReadyWait)) << "the writer did not start";
            }
            ended = writer.killAt((fromStart ? writer.started() : Clock::now()) + delay);
            if (!writer.ready()) ++seen.beforeReady;
            done = writer.lastDone();
        }
        ASSERT_EQ(ended, "") << "the writer was to be killed, but " << ended;

        // The file holds every step reported and at most the write under way besides.
        const qint64 reported = done.value_or(before);
        const int inFlight = crash::batchSize(kind, reported + 1);
        const State after = check(kind, folder);
        EXPECT_GE(after.last, reported) << "a step reported as written is lost";
        EXPECT_LE(after.last, reported + inFlight) << "steps that were never written";
        if (after.last > reported) ++seen.inStep;
        if (after.last > reported && after.last < reported + inFlight) ++seen.partialBatches;
        if (after.tail != 0) ++seen.cutTails;
        const QString tmp = temporaryFile(kind, folder);
        if (!tmp.isEmpty() && QFile::exists(tmp)) ++seen.leftovers;
        seen.steps += std::max<qint64>(0, after.last - before);
        if (::testing::Test::HasFailure()) return;

        // A kill inside a write that spans pages of the file leaves the first part of a record; one
        // record write seldom does, so every third kill of an append is followed by such a cut record.
        if (const QString file = appendedFile(kind, folder);
            !file.isEmpty() && kill % 3 == 1 && after.tail == 0) {
            const QByteArray record = appendedRecord(kind, after.last + 1);
            const qsizetype cut = std::uniform_int_distribution<qsizetype>(1, record.size() - 1)(random);
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::Append));
            ASSERT_EQ(f.write(record.left(cut)), cut);
            f.close();
            const State planted = check(kind, folder);
            EXPECT_EQ(planted.last, after.last) << "a record cut short is read";
            EXPECT_EQ(planted.tail, cut);
            ++seen.plantedTails;
        }

        // The next writer writes the next step over whatever the kill left.
        next = crash::makeWriter(kind, folder)->write(after.last + 1);
        const State resumed = check(kind, folder);
        EXPECT_EQ(resumed.last, next - 1);
        EXPECT_EQ(resumed.tail, 0) << "a record cut short by the kill was not overwritten";
        if (!tmp.isEmpty()) {
            EXPECT_FALSE(QFile::exists(tmp)) << "the temporary file stays";
        }
        if (::testing::Test::HasFailure()) return;
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%s: %d kills in %.1f s, %lld steps written by the killed writers; the kill found a step "
                "under way %d times (%d of them cut inside a batch), a record cut short %d times (and %d cut "
                "records put there by the test), a temporary file left %d times; %d kills before the writer "
                "was open\n",
                qPrintable(kind), kKills, seconds, static_cast<long long>(seen.steps), seen.inStep,
                seen.partialBatches, seen.cutTails, seen.plantedTails, seen.leftovers, seen.beforeReady);
}

INSTANTIATE_TEST_SUITE_P(Writers, CrashSafety, ::testing::ValuesIn(crash::writerKinds()),
                         [](const ::testing::TestParamInfo<QString>& param) {
                             std::string name = param.param.toStdString();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
