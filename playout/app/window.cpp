#include "playout/app/window.h"

#include "audio/airloudness.h"
#include "audio/outputbackend.h"
#include "common/ini.h"
#include "common/installation.h"
#include "common/library.h"
#include "common/librarylookup.h"
#include "common/stopsignals.h"
#include "playout/engine/engine.h"
#include "playout/engine/randomsource.h"
#include "playout/engine/streaming.h"
#include "playout/web/nowplaying.h"
#include "playout/web/stationweb.h"
#include "playout/window/looks.h"
#include "playout/window/mainform.h"
#include "playout/window/onair.h"
#include "playout/window/prompts.h"
#include "playout/window/splash.h"
#include "playout/window/webdialog.h"
#include "ui/startup.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace veltra::playout {

int runOnAir(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::prepareApplication(app, QStringLiteral("VELTRA"), QStringLiteral(VELTRA_VERSION));
    QApplication::setApplicationDisplayName(QStringLiteral("VELTRA"));
    Splash splash;
    splash.showNow();

    const QString folder = QDir::currentPath();
    Prompts prompts;
    const Installation installation = Installation::open(folder);
    std::unique_ptr<LibraryDatabase> library;
    try {
        library = std::make_unique<LibraryDatabase>(folder);
    } catch (const LibraryError& e) {
        splash.close();
        QMessageBox::critical(
            nullptr, QStringLiteral("VELTRA"),
            QStringLiteral("The audio library cannot be opened:\n%1").arg(QString::fromStdString(e.what())));
        return 1;
    }

    // The output: the sound server through PortAudio when one answers, else the null output (paced by the
    // clock, nothing heard). VELTRA_OUTPUT=null or =portaudio chooses without asking.
    auto live = std::make_unique<ServerLiveInput>();
    const QByteArray choice = qgetenv("VELTRA_OUTPUT");
    const bool server = live->waitConnected(1500);
    const bool usePortAudio = choice == "portaudio" || (choice != "null" && server);
    QString note;
    if (!usePortAudio)
        note = server ? QStringLiteral("The null output is in use (VELTRA_OUTPUT=null): nothing is heard.")
                      : QStringLiteral(
                            "No sound server answers: playout runs on the null output and nothing is heard.");
    std::fprintf(stderr, "playout: %s\n", usePortAudio ? "playing on the sound server" : qPrintable(note));

    engine::SystemClock clock;
    engine::ClockSeededRandom random;
    GuiHost host;
    // The internet streams: made before the engine and ended after it, as the output copies its audio into
    // their taps until it is closed.
    engine::Streaming streaming(folder);
    // The now-playing outputs (radio.ini [Now Playing]), when any is set: made before the engine, whose
    // starts they follow, and ended after it.
    std::unique_ptr<web::NowPlayingOutputs> nowPlaying;
    try {
        const web::NowPlayingSettings settings =
            web::readNowPlayingSettings(IniFile(installation.iniPath()), installation.folder());
        if (settings.any()) nowPlaying = std::make_unique<web::NowPlayingOutputs>(settings);
    } catch (const IniError&) {
        nowPlaying.reset();
    }
    // The loudness of the air for the status line: made before the engine and ended after it, as the
    // output copies its audio into the meter's tap until it is closed.
    audio::AirLoudnessMeter airLoudness;
    // The play log looks tracks up on its own thread with a connection of its own.
    engine::Engine engine(installation, clock, random,
                          usePortAudio ? audio::makePortAudioBackend() : audio::makeNullBackend(), *live,
                          host, libraryLookup(library->location()), installation.historyPath());
    streaming.attach(engine.gen());
    airLoudness.attach(engine.gen());
    // The loudness of what is due, looked up and measured on a thread of its own with a connection of its
    // own; what it measures goes into the library for next time.
    engine.setLoudnessAhead(std::make_unique<engine::ThreadedLoudnessAhead>(
        [location = library->location()] { return std::make_unique<LibraryDatabase>(location); }, true));
    engine.onStart = [&streaming, &nowPlaying](const engine::Engine::Start& start) {
        streaming.nowPlaying(start);
        if (nowPlaying) nowPlaying->started(start);
    };
    // A customer's or an artist's name longer than a program line holds reaches the listeners whole.
    engine.onTexts = [&streaming, &nowPlaying](const engine::Engine::Start& start) {
        streaming.completeTexts(start);
        if (nowPlaying) nowPlaying->completed(start);
    };
    // After a jingle over a song, the listeners see the song's title again.
    QTimer jingleWatch;
    QObject::connect(&jingleWatch, &QTimer::timeout, &app, [&engine, &streaming] {
        streaming.followJingle(engine.Mix().isPlaying(4), engine.Mix().isPlaying(1) || engine.Mix().isPlaying(2));
    });
    jingleWatch.start(250);
    Tmainform form(engine, host, *library, installation, *live, prompts);
    form.setOutputNote(note);
    form.setStreaming(&streaming);
    form.setAirLoudness(&airLoudness);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    if (nowPlaying && !nowPlaying->problem().isEmpty() && engine.onError)
        engine.onError(nowPlaying->problem());
    // The status page and API, when radio.ini's [Web] asks for them (off by default). Made after the
    // window, which sets the engine's reports the page hands on, and ended before it.
    std::unique_ptr<web::StationWeb> page;
    web::WebSettings webSettings;
    try {
        webSettings = web::readWebSettings(IniFile(installation.iniPath()));
    } catch (const IniError&) {
        webSettings.enabled = false;
    }
    const auto stream = [&streaming] {
        const engine::Streaming::Brief b = streaming.brief();
        static const QString looks[] = {QStringLiteral("good"), QStringLiteral("trying"), QStringLiteral("off")};
        return web::AirWatch::StreamState{b.state, b.reason,
                                          b.state.isEmpty() ? QStringLiteral("none") : looks[b.look]};
    };
    // Serves `settings` (at the start and after the Status page dialog's Confirm): the page already served
    // follows them without a restart of playout; off ends it. Returns why it cannot serve them.
    const auto serve = [&](const web::WebSettings& settings) -> QString {
        QString why;
        if (!settings.enabled) {
            page.reset();
            return {};
        }
        if (page) {
            if (!page->restart(settings, &why)) return why;
        } else {
            page = web::StationWeb::start(settings, folder, engine, installation.historyPath(), stream, &why);
            if (!page) return why;
            page->watch().setAirLoudness(&airLoudness);
            page->setLibrary(libraryLookup(library->location()));
            page->watch().setOutput(usePortAudio ? QStringLiteral("sound server")
                                                 : QStringLiteral("null output: nothing is heard"),
                                    usePortAudio);
            page->publish();
        }
        std::fprintf(stderr, "playout: the status page is served on %s port %d\n", qPrintable(settings.address),
                     int(page->port()));
        return {};
    };
    if (webSettings.enabled) {
        if (const QString why = serve(webSettings); !why.isEmpty() && engine.onError) engine.onError(why);
    }
    form.webDialog().applied = [&](const web::WebSettings& settings) {
        const QString why = serve(settings);
        if (!why.isEmpty() && engine.onError) engine.onError(why);
        return why;
    };
    form.webDialog().makeLink = [&page](QString* error) {
        if (page) return page->loginLink(error);
        *error = QStringLiteral("The status page is not served: switch it on and confirm first.");
        return QString();
    };
    QObject::connect(&form, &Tmainform::closed, &app, &QApplication::quit);
    // A stop from the system or the terminal ends the air as the close button's Yes does: the fade, the
    // settings saved, the play log written (below).
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::stopRequested, &form, [&form](int number) {
        std::fprintf(stderr, "playout: signal %d: closing\n", number);
        form.closeOnStop();
    });
    splash.closeWhenShown(&form);
    form.show();
    form.raise();
    form.activateWindow();
    const int status = QApplication::exec();
    // The plays not yet in the history file are written before the program ends (a bounded wait); the
    // ones that cannot be are reported through the engine's error report.
    engine.closePlayLog();
    page.reset();
    return status;
}

} // namespace veltra::playout
