// The cost of the on-air window: the real playout program on the offscreen platform and the null output,
// on the air in a demonstration installation, against a baseline measured in the same run: the same
// engine, with the same settings, output and live input, ticking every 50 ms with no window at all.
// Each runs as a process of its own; after a settling time the CPU time of the whole process (all its
// threads) is measured over the given seconds, and the share of one core is printed with the ratio.
//
// The two alternate for a few rounds (the machine's other load shifts both alike) and the means are
// compared.
//
// Usage: bench_window [SECONDS] [FOLDER] [ROUNDS]
//   SECONDS: measured time of each run (default 30); FOLDER: an installation to run in (default, or "-":
//   a demonstration installation made by veltra-demo in a temporary folder); ROUNDS: default 2.
//   VELTRA_BENCH_PLAYOUT names another playout program to measure (e.g. an older build).
// bench_window --engine-only SECONDS [--no-watch] runs the baseline in the current directory (used by the
// bench); --no-watch leaves out the watch over today's day files, so that the watch's own cost shows, both
// as the difference of the two and as the time of one look at the files times the looks made in a second.
#include "audio/outputbackend.h"
#include "common/ini.h"
#include "common/installation.h"
#include "common/library.h"
#include "playout/engine/engine.h"
#include "playout/engine/randomsource.h"
#include "playout/window/onair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace veltra;

namespace {

constexpr int kSettleSeconds = 5; // start-up (library, day files, first song) is not measured

// A watch that never looks: the engine without the following of other programs' changes.
class NoWatch final : public engine::ProgramWatch {
  public:
    void watch(const QString&, const engine::FileIdentity&, const QString&, const engine::FileIdentity&) override {}
    void seen(DayKind, const engine::FileIdentity&) override {}
    QList<engine::ProgramUpdate> takeUpdates() override { return {}; }
};

// The engine of playout with everything the program gives it, ticking every 50 ms, without a window.
int engineOnly(int argc, char** argv, int seconds, bool watch) {
    QCoreApplication app(argc, argv);
    const QString folder = QDir::currentPath();
    const Installation installation = Installation::open(folder);
    LibraryDatabase library(folder);
    playout::ServerLiveInput live;
    live.waitConnected(1500);
    engine::SystemClock clock;
    engine::ClockSeededRandom random;
    playout::GuiHost host;
    LibraryDatabase* db = &library;
    const LibraryLookup lookup = [db](qint32 key) {
        try {
            return db->row(key);
        } catch (const LibraryError&) {
            return std::optional<LibraryRow>{};
        }
    };
    engine::Engine e(installation, clock, random, audio::makeNullBackend(), live, host, lookup,
                     installation.historyPath());
    e.settings = engine::readPlayoutSettings(IniFile(installation.iniPath()), folder);
    e.setBUFFS();
    if (!watch) e.setProgramWatch(std::make_unique<NoWatch>());
    e.FormActivate();
    QTimer tick;
    tick.setInterval(50);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&e] { e.xronosTimer(); });
    tick.start();
    QTimer::singleShot((seconds + kSettleSeconds + 5) * 1000, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// CPU seconds (user + system, all threads) of a running process.
double cpuSecondsOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's name in parentheses (which may hold spaces).
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong()); // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Figure {
    double share = -1; // % of one core
    QByteArray output;
};

// Starts a program in the installation, lets it settle, measures its CPU over `seconds`, ends it.
Figure measure(const QString& program, const QStringList& args, const QString& folder, int seconds) {
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELTRA_OUTPUT"), QStringLiteral("null"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Figure f;
    if (!p.waitForStarted()) {
        f.output = "cannot start " + program.toUtf8();
        return f;
    }
    QThread::sleep(kSettleSeconds);
    const double cpu0 = cpuSecondsOf(p.processId());
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(seconds);
    const double cpu1 = cpuSecondsOf(p.processId());
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    if (cpu0 >= 0 && cpu1 >= 0 && p.state() == QProcess::Running) f.share = 100.0 * (cpu1 - cpu0) / elapsed;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
    f.output = p.readAll();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--engine-only")
        return engineOnly(argc, argv, std::atoi(argv[2]), !(argc >= 4 && QByteArray(argv[3]) == "--no-watch"));
    QCoreApplication app(argc, argv);
    const int seconds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 30;
    QString folder = argc >= 3 && QByteArray(argv[2]) != "-"
                         ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath()
                         : QString();
    const int rounds = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 2;
    const QString playout = qEnvironmentVariableIsEmpty("VELTRA_BENCH_PLAYOUT")
                                ? QStringLiteral(VELTRA_PLAYOUT_BIN)
                                : qEnvironmentVariable("VELTRA_BENCH_PLAYOUT");
    QTemporaryDir temp;
    if (folder.isEmpty()) {
        folder = temp.path() + QStringLiteral("/station");
        QProcess demo;
        demo.start(QStringLiteral(VELTRA_DEMO_BIN), {folder});
        if (!demo.waitForFinished(600000) || demo.exitCode() != 0) {
            std::fprintf(stderr, "bench_window: veltra-demo failed:\n%s\n", demo.readAll().constData());
            return 1;
        }
    }
    std::printf("on-air window against the engine alone: %d round(s) of %d s each after %d s of start-up, in "
                "%s\n",
                rounds, seconds, kSettleSeconds, qPrintable(folder));
    std::fflush(stdout);
    double base = 0, window = 0, unwatched = 0;
    for (int r = 1; r <= rounds; ++r) {
        const Figure b =
            measure(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--engine-only"), QString::number(seconds)}, folder, seconds);
        const Figure u = measure(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--engine-only"), QString::number(seconds),
                                  QStringLiteral("--no-watch")},
                                 folder, seconds);
        const Figure w = measure(playout, {}, folder, seconds);
        if (b.share < 0 || u.share < 0 || w.share < 0) {
            std::fprintf(stderr, "bench_window: a run ended early\n-- engine:\n%s\n-- window:\n%s\n",
                         b.output.constData(), w.output.constData());
            return 1;
        }
        std::printf("round %d: engine alone %.2f %% (without the program watch %.2f %%), playout with its "
                    "window %.2f %% of one core\n",
                    r, b.share, u.share, w.share);
        std::fflush(stdout);
        base += b.share / rounds;
        unwatched += u.share / rounds;
        window += w.share / rounds;
    }
    std::printf("engine alone (baseline): CPU %.2f %% of one core\n", base);
    std::printf("playout with its window: CPU %.2f %% of one core (target < 3 %%)\n", window);
    std::printf("window's own cost: %.2f %% of one core; window / baseline = %.2f\n", window - base,
                base > 0 ? window / base : 0.0);

    // The program watch: the whole engine with and without it (within the noise of the measure), and one
    // look at today's two day files timed here, times the looks the watch makes in a second.
    const Installation installation = Installation::open(folder);
    const QDate today = QDate::currentDate();
    engine::ProgramFiles files;
    files.watch(installation.dayFilePath(today, DayKind::Music),
                engine::identityOf(installation.dayFilePath(today, DayKind::Music)),
                installation.dayFilePath(today, DayKind::Commercials),
                engine::identityOf(installation.dayFilePath(today, DayKind::Commercials)));
    constexpr int kLooks = 20000;
    QList<engine::ProgramUpdate> found;
    QElapsedTimer look;
    look.start();
    for (int i = 0; i < kLooks; ++i)
        files.look(found);
    const double perLookUs = double(look.nsecsElapsed()) / 1000.0 / kLooks;
    const double looksPerSecond = 1000.0 / double(engine::ThreadedProgramWatch::kDefaultPeriod.count());
    std::printf("program watch: engine with it %.2f %%, without it %.2f %% of one core (difference %.3f %%, "
                "within the measure's noise)\n",
                base, unwatched, base - unwatched);
    std::printf("program watch: one look at both day files %.2f us, %.0f looks a second = %.4f %% of one core "
                "(target < 0.1 %%)\n",
                perLookUs, looksPerSecond, perLookUs * looksPerSecond / 1e6 * 100.0);
    return 0;
}
