// recorder: the audio library program of a VELTRA installation; started in the installation folder.
//   recorder                      the window
//   recorder --screenshot FILE    the window as it opens, saved as a picture (PNG), then exit
//   recorder --import FOLDER [--kind KIND] [--recursive]
//                                 the audio files of a folder into the library, without a window
//   recorder --process FILE...    audio processing without a window (see processcommand.h)
//   recorder --measure [--all]    the loudness of the tracks not yet measured (or all) into the library
#include "common/brokenpipe.h"
#include "common/library.h"
#include "desktop/screencolormap.h"
#include "recorder/app/hooks.h"
#include "recorder/app/measurecommand.h"
#include "recorder/app/processcommand.h"
#include "recorder/import/importcommand.h"
#include "recorder/window/recprompts.h"
#include "recorder/window/trecordin.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <cstdio>

using namespace veltra;
using namespace veltra::rec;

namespace {

const char* const kUsage =
    "usage: recorder [--screenshot FILE.png]\n"
    "       recorder --import FOLDER [--kind KIND] [--recursive]\n"
    "       recorder --process FILE... [--keep START_MS END_MS] [--normalize] [--compress FORMAT]\n"
    "       recorder --measure [--all] [--threads N]\n"
    "       recorder --help\n"
    "Started in the installation folder (radio.ini, db/, data/).\n";

int runWindow(int argc, char** argv, const QString& screenshot) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELTRA"));
    QApplication::setApplicationVersion(QStringLiteral(VELTRA_VERSION));
    desktop::useScreenColormap(app);
    std::unique_ptr<LibraryDatabase> library;
    try {
        library = std::make_unique<LibraryDatabase>(QDir::currentPath());
    } catch (const LibraryError& e) {
        QMessageBox::critical(nullptr, QStringLiteral("VELTRA"), QString::fromStdString(e.what()));
        return 1;
    }
    // The registry key Software\KVR\VELTRA of the current user.
    auto store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("KVR"), QStringLiteral("VELTRA"));
    TRecordin window(*library, QDir::currentPath(), std::move(store), programHooks());
    window.show();
    if (screenshot.isEmpty()) return QApplication::exec();
    QApplication::processEvents();
    const bool saved = window.grab().save(screenshot);
    window.close();
    if (!saved) {
        std::fprintf(stderr, "recorder: cannot write %s\n", screenshot.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    veltra::ignoreBrokenPipes(); // a peer closing a socket never ends the program
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (!args.isEmpty() && args.first() == QLatin1String("--import")) {
        QCoreApplication app(argc, argv);
        return runImportCommand(args);
    }
    if (!args.isEmpty() && args.first() == QLatin1String("--measure")) {
        QCoreApplication app(argc, argv);
        return runMeasureCommand(args);
    }
    if (!args.isEmpty() && args.first() == QLatin1String("--process")) {
        QCoreApplication app(argc, argv);
        return runProcessCommand(args.mid(1));
    }
    if (!args.isEmpty() && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QString screenshot;
    if (args.size() == 2 && args.first() == QLatin1String("--screenshot")) {
        screenshot = args.at(1);
    } else if (!args.isEmpty()) {
        std::fprintf(stderr, "recorder: unknown arguments\n%s", kUsage);
        return 2;
    }
    return runWindow(argc, argv, screenshot);
}
