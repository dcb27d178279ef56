// history: the play-log viewer of a VELTRA installation; started in the installation folder.
#include "common/brokenpipe.h"
#include "common/installation.h"
#include "history/cli.h"
#include "history/model/commandline.h"
#include "history/model/historysession.h"
#include "history/window/hist.h"
#include "ui/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

using namespace veltra;
using namespace veltra::hist;

namespace {

HistorySession openSession() {
    return HistorySession(Installation::open(QDir::currentPath()),
                          Installation::deriveLongTimeFormat(QLocale::system()));
}

int runWindow(int argc, char** argv, const CommandLine& command) {
    QApplication app(argc, argv);
    ui::prepareApplication(app, QStringLiteral("HISTORY"));
    HistorySession session = openSession();
    TForm1 form(session, [] { return QDate::currentDate(); });
    form.show();
    if (command.mode != CommandLine::Mode::Screenshot) return QApplication::exec();

    // Look at the window as the operator sees it after a Search.
    auto* apo = form.findChild<QWidget*>(QStringLiteral("apo"));
    if (command.date.isValid() && apo) apo->setProperty("date", command.date);
    const KindSelection selection = KindSelection::of(command.kinds);
    for (const auto& [name, on] :
         {std::pair{"mus", selection.mus}, {"adv", selection.adv}, {"jin", selection.jin}})
        if (auto* box = form.findChild<QWidget*>(QString::fromLatin1(name))) box->setProperty("checked", on);
    form.CREATEq();
    QApplication::processEvents();
    return ui::saveScreenshot(form, command.out, "history");
}

} // namespace

int main(int argc, char** argv) {
    veltra::ignoreBrokenPipes(); // a peer closing a socket never ends the program
    const ParsedCommandLine parsed = parseCommandLine(ui::argumentsOf(argc, argv));
    if (!parsed.command) {
        std::fprintf(stderr, "history: %s\n%s", parsed.error.toLocal8Bit().constData(),
                     usageText().toLocal8Bit().constData());
        return 2;
    }
    const CommandLine& command = *parsed.command;
    // Before anything is opened or written (opening the installation may pin its date format).
    if (const QString refused = checkCommandOutput(Installation(QDir::currentPath(), {}), command);
        !refused.isEmpty()) {
        std::fprintf(stderr, "history: %s\n", refused.toLocal8Bit().constData());
        return 2;
    }
    switch (command.mode) {
    case CommandLine::Mode::Help:
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Mode::Export: {
        QCoreApplication app(argc, argv);
        HistorySession session = openSession();
        return runWithoutWindow(session, command, QDate::currentDate());
    }
    case CommandLine::Mode::Pdf: {
        // Fonts and painting need a GUI application, not a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QGuiApplication app(argc, argv);
        HistorySession session = openSession();
        return runWithoutWindow(session, command, QDate::currentDate());
    }
    default:
        return runWindow(argc, argv, command);
    }
}
