// What the recorder's windows ask of the operator and the system: the modal message boxes with their
// exact texts (ui/prompts.h, every caption "VELTRA"), the request with OK and Cancel, the program chooser
// of the settings. Tests replace them with answers of their own.
// Thread: GUI thread.
#pragma once

#include "ui/prompts.h"

#include <QString>

class QWidget;

namespace veltra::rec {

class RecorderPrompts : public ui::Prompts {
  public:
    // A request with OK and Cancel; true for OK.
    virtual bool proceed(QWidget* parent, const QString& text);
    // The external program's chooser ("Programs"); empty when cancelled.
    virtual QString programFile(QWidget* parent, const QString& current);
};

} // namespace veltra::rec
