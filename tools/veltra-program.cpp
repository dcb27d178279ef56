// veltra-program: the program editor from the command line (see tools/programcli.h), with the program
// wizard and printing beside it. Run in the installation folder, or with --folder DIR.
#include "common/brokenpipe.h"
#include "playout/print/printcommand.h"
#include "playout/wizard/wizardcommand.h"
#include "tools/programcli.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using veltra::programcli::Context;
using veltra::programcli::Subcommand;

int wizardCommand(Context& c, const QStringList& args) {
    QTextStream out(stdout), err(stderr);
    return veltra::wizard::runWizardCommand(args, c.folder(), out, err);
}

int printCommand(Context& c, const QStringList& args) {
    QTextStream out(stdout), err(stderr);
    return veltra::print::runPrintCommand(args, c.folder(), out, err);
}

} // namespace

int main(int argc, char** argv) {
    veltra::ignoreBrokenPipes(); // a peer closing a socket never ends the program
    // Printing lays out pages with the GUI module's fonts and pictures; without a display it draws off
    // screen. Every other subcommand needs only the core (the library's database driver wants the
    // application object).
    bool printing = false;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "print") printing = true;
    std::unique_ptr<QCoreApplication> app;
    if (printing) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QList<Subcommand> table = veltra::programcli::editorSubcommands();
    table.append({QStringLiteral("wizard"),
                  QStringLiteral("mus|spt --dates YYYY-MM-DD[,...] --times HH:MM[,...] (--keys KEY... [--random] | "
                                 "--auto --kinds KIND[,...] [--years FROM-TO] [--beats FROM-TO] --length H:MM)"),
                  QStringLiteral("fill programs of several dates and times, as the program wizard does"), 1, -1,
                  wizardCommand});
    table.append({QStringLiteral("print"),
                  QStringLiteral("DATE mus|spt [--pdf FILE] [--from DATE [--to DATE]] [--comment]"),
                  QStringLiteral("print a program on the default printer, or into a PDF file"), 2, -1, printCommand});
    return veltra::programcli::run(app->arguments().mid(1), table);
}
