// The recorder's about box (caption "About VELTRA") and on-line help (caption "On-Line Help": five
// links to the manual's pages and a sixth to its contents, all shown in the help window: ui/about.h).
#pragma once

#include "ui/about.h"

#include <QDialog>

namespace veltra::rec {

// What the about box shows of this machine: the user's full name (else the login name), the operating
// system's name in place of the registered company, the processor's identification text (its vendor,
// else its model name), the total memory in kilobytes and the program's version.
ui::SystemFacts machineFacts();

class RecorderAbout final : public QDialog {
    Q_OBJECT
  public:
    RecorderAbout(const ui::SystemFacts& facts, QWidget* parent = nullptr);
};

} // namespace veltra::rec
