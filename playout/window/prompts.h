// What the playout windows ask of the operator and the system: the modal message boxes with their exact
// texts (the question's caption is "Confirm"), the picture-file chooser. Tests replace them with answers
// of their own.
// Thread: GUI thread.
#pragma once

#include "ui/prompts.h"

#include <QString>

class QWidget;

namespace veltra::playout {

// The filter of the "Open Picture File" dialog: every picture format the image readers of this system
// load, all together first, then one choice per format. A format no reader loads is never offered.
QString pictureFilter();

class Prompts : public ui::Prompts {
  public:
    Prompts() : ui::Prompts(QStringLiteral("Confirm")) {}
    // The "Open Picture File" dialog; empty when cancelled.
    virtual QString pictureFile(QWidget* parent, const QString& current);
};

} // namespace veltra::playout
