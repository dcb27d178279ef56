// playout: the on-air program. Started in the installation folder; without arguments it runs the on-air
// window.
//   playout --rehearse YYYY-MM-DD --from HH:MM[:SS] --to HH:MM[:SS] [--wav FILE] [--log FILE] [--encode FILE]
// rehearses a day on a virtual clock (see rehearsal.h).
#include "common/brokenpipe.h"
#include "playout/app/rehearsal.h"
#include "playout/app/window.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    veltra::ignoreBrokenPipes(); // a peer closing a socket never ends the program
    if (argc <= 1) return veltra::playout::runOnAir(argc, argv);
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.first() == QLatin1String("--rehearse")) {
        QString error;
        const auto request = veltra::playout::parseRehearsal(args, QDir::currentPath(), &error);
        if (!request) {
            std::fprintf(
                stderr,
                "playout: %s\nusage: playout --rehearse YYYY-MM-DD --from HH:MM[:SS] --to HH:MM[:SS] "
                "[--wav FILE] [--log FILE] [--encode FILE]\n",
                error.toUtf8().constData());
            return 2;
        }
        // Nothing is written when an output would replace a file it must not.
        if (const QString refused = veltra::playout::checkRehearsalOutputs(*request); !refused.isEmpty()) {
            std::fprintf(stderr, "playout: %s\n", refused.toUtf8().constData());
            return 2;
        }
        return veltra::playout::rehearse(*request, stdout, stderr);
    }
    std::fputs("usage: playout (the on-air window)\n       playout --rehearse YYYY-MM-DD --from HH:MM[:SS] "
               "--to HH:MM[:SS] [--wav FILE] [--log FILE] [--encode FILE]\n",
               stderr);
    return 2;
}
