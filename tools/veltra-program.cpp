// veltra-program: the program editor from the command line (see tools/programcli.h). Run in the
// installation folder, or with --folder DIR.
#include "tools/programcli.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the library's database driver needs the application object
    QList<veltra::programcli::Subcommand> table = veltra::programcli::editorSubcommands();
    // Other libraries add their tables here (the wizard, printing).
    return veltra::programcli::run(app.arguments().mid(1), table);
}
