/*
 * Startup helpers for the programs: the command-line arguments without the program's own name, the
 * application's name, version and colormap, and a screenshot of a window that yields a process
 * exit code.
 */
#include "ui/startup.h"

#include "desktop/screencolormap.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace veltra::ui {

QStringList argumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

void prepareApplication(QApplication& app, const QString& name, const QString& version) {
    QApplication::setApplicationName(name);
    // An empty version keeps whatever version the application already has.
    if (!version.isEmpty()) QApplication::setApplicationVersion(version);
    desktop::useScreenColormap(app);
}

int saveScreenshot(QWidget& window, const QString& path, const char* program) {
    if (window.grab().save(path)) return 0;
    std::fprintf(stderr, "%s: cannot write %s\n", program, path.toLocal8Bit().constData());
    return 1;
}

} // namespace veltra::ui
