/*
 * Runs the measuring command. The first entry point installs handlers for the stop signals, then
 * hands over to the second with the working directory as the installation. The second parses the
 * options, opens the library, gathers the keys to measure and passes them with the options to
 * measureTracks. The only state shared with measureTracks is g_stop: the signal handler sets it,
 * and measureTracks reads it through the options' pointer. Progress goes to the error stream and
 * the summary to the output, and the exit code follows the outcome.
 */
#include "recorder/app/measurecommand.h"

#include "common/library.h"
#include "recorder/import/measure.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace veltra::rec {

namespace {

// Atomic because a signal handler writes it while the measuring reads it.
std::atomic<bool> g_stop{false}; // set by the stop signals while a run measures

// Only stores to the atomic flag; the run notices the flag through MeasureOptions::stop.
extern "C" void stopMeasuring(int) {
    g_stop.store(true);
}

int usage(QTextStream& err, const QString& why) {
    err << "recorder: " << why << "\nusage: recorder --measure [--all] [--threads N]" << Qt::endl;
    return 2;
}

} // namespace

int runMeasureCommand(const QStringList& args) {
    QTextStream out(stdout), err(stderr);
    // Ctrl+C, SIGTERM, SIGHUP: the tracks under way are given up, what was measured is kept.
    struct sigaction action {};
    action.sa_handler = stopMeasuring;
    sigemptyset(&action.sa_mask);
    // The previous actions are saved and put back after the run, so these handlers cover only the
    // measuring.
    struct sigaction saved[3];
    const int watched[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        sigaction(watched[i], &action, &saved[i]);
    // Progress is rewritten on one line only when standard error is a terminal; written to a file
    // or pipe it gets separate lines.
    const int code = runMeasureCommand(args, QDir::currentPath(), out, err, ::isatty(STDERR_FILENO) != 0);
    for (int i = 0; i < 3; ++i)
        sigaction(watched[i], &saved[i], nullptr);
    return code;
}

int runMeasureCommand(const QStringList& args, const QString& installationFolder, QTextStream& out,
                      QTextStream& err, bool progressOnOneLine) {
    bool all = false;
    // Stays 0 when --threads is absent and reaches MeasureOptions unchanged.
    int threads = 0;
    // A leading --measure is skipped, and every other argument must be an option. For example
    // {"--measure", "--threads", "4"} sets threads to 4. A --threads at the end reads an empty
    // string, fails toInt and gives exit code 2.
    for (int i = args.value(0) == QLatin1String("--measure") ? 1 : 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--all")) {
            all = true;
        } else if (a == QLatin1String("--threads")) {
            bool ok = false;
            threads = args.value(i + 1).toInt(&ok);
            if (!ok || threads < 1 || threads > 256)
                return usage(err, QStringLiteral("--threads needs 1 to 256"));
            // Skips the number just read so it is not taken as an argument.
            ++i;
        } else {
            return usage(err, QStringLiteral("unknown argument \"%1\"").arg(a));
        }
    }

    std::unique_ptr<LibraryDatabase> library;
    std::vector<qint32> keys;
    try {
        const LibraryLocation where = LibraryLocation::forInstallation(installationFolder);
        // A missing SQLite file is reported as no library, with exit code 3, before anything tries
        // to open it.
        if (where.engine == LibraryLocation::Engine::Sqlite && !QFileInfo::exists(where.sqliteFile)) {
            err << "recorder: there is no library in " << QDir::toNativeSeparators(installationFolder) << " ("
                << where.describe() << ")" << Qt::endl;
            return 3;
        }
        library = std::make_unique<LibraryDatabase>(where);
        // Every track is looked at: one measured before whose cues or file changed since is measured again.
        keys = library->keysToMeasure(true);
    } catch (const LibraryError& e) {
        err << "recorder: the library cannot be opened: " << QString::fromLocal8Bit(e.what()) << Qt::endl;
        return 3;
    }
    // The count is of the keys gathered above, the same list with or without --all; --all reaches
    // measureTracks only as options.force.
    err << "Measuring the loudness of " << (all ? "every track" : "the tracks without a current measurement")
        << " of " << keys.size() << Qt::endl;

    MeasureOptions options;
    options.force = all;
    options.threads = threads;
    options.stop = &g_stop;
    // In one-line mode each call rewrites the line with a carriage return, the count, at most 50
    // characters of the file name and an escape sequence that clears the rest of the line.
    // Otherwise a line is printed every 100 tracks and at the last one, e.g. at 100, 200, 300 and
    // 340 of 340.
    options.progress = [&](int done, int total, const QString& file) {
        if (progressOnOneLine)
            err << "\rMeasuring " << done << "/" << total << " " << QFileInfo(file).fileName().left(50)
                << "\x1b[K" << Qt::flush;
        else if (done % 100 == 0 || done == total)
            err << "Measuring " << done << "/" << total << Qt::endl;
    };
    const MeasureOutcome outcome = measureTracks(*library, keys, options);
    // Clears the progress line so the summary starts on an empty line.
    if (progressOnOneLine) err << "\r\x1b[K" << Qt::flush;

    out << "Measured " << outcome.measured << " of " << keys.size()
        << (keys.size() == 1 ? " track" : " tracks") << Qt::endl;
    if (outcome.gone > 0) out << "Removed meanwhile: " << outcome.gone << Qt::endl;
    if (outcome.current > 0) out << "Measurement still holding: " << outcome.current << Qt::endl;
    out << "Could not be measured: " << outcome.failures.size() << Qt::endl;
    for (const QString& f : outcome.failures)
        out << "  " << f << Qt::endl;
    // A write error outranks a stop, and a stop outranks failures: exit code 3, then 1, then 1 for
    // failures alone.
    if (!outcome.libraryError.isEmpty()) {
        err << "recorder: the library cannot be written; the measuring stopped. The measurements stored "
               "before are kept. ("
            << outcome.libraryError << ")" << Qt::endl;
        return 3;
    }
    if (outcome.stopped) {
        err << "recorder: stopped; " << outcome.measured
            << " measurements are stored, run it again for the others" << Qt::endl;
        return 1;
    }
    return outcome.failures.isEmpty() ? 0 : 1;
}

} // namespace veltra::rec
