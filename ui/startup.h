// The start of the programs' `main`: the command line as text, the window application's names and its
// windows on the screen's own colormap, and the picture of a window saved for a look at it without an
// operator (--screenshot).
//
// Thread: the main thread.
#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

namespace veltra::ui {

// The arguments after the program's name, in the system's encoding.
QStringList argumentsOf(int argc, char** argv);

// Names the application (and its version, when given) and puts its windows on the screen's own colormap.
void prepareApplication(QApplication& app, const QString& name, const QString& version = {});

// Saves what `window` shows into `path` (its format from the name's ending); 0 when saved, else 1 with
// "PROGRAM: cannot write PATH" on stderr.
int saveScreenshot(QWidget& window, const QString& path, const char* program);

} // namespace veltra::ui
