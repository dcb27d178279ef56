// What the recorder's windows ask of the operator and the system: the modal message boxes with their
// exact texts, the program chooser of the settings. Tests replace them with answers of their own.
// Thread: GUI thread.
#pragma once

#include <QString>

class QWidget;

namespace veltra::rec {

class RecorderPrompts {
  public:
    virtual ~RecorderPrompts() = default;
    // A question with Yes and No; true for Yes.
    virtual bool confirm(QWidget* parent, const QString& text);
    // A request with OK and Cancel; true for OK.
    virtual bool proceed(QWidget* parent, const QString& text);
    // A plain message with OK.
    virtual void inform(QWidget* parent, const QString& text);
    // An error of the library or of a file.
    virtual void warn(QWidget* parent, const QString& text);
    // The external program's chooser ("Programs"); empty when cancelled.
    virtual QString programFile(QWidget* parent, const QString& current);
};

} // namespace veltra::rec
