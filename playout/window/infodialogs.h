// The about box and the on-line help of playout (its links open the manual in the help window).
// Thread: GUI thread.
#pragma once

#include "ui/about.h"

#include <QDialog>
#include <QString>

namespace veltra::playout {

using ui::cpuVendor;
using ui::SystemFacts;

class AboutBox final : public QDialog {
    Q_OBJECT
  public:
    AboutBox(const SystemFacts& facts, QWidget* parent = nullptr);
};

// The on-line help in playout's own font.
class OnlineHelp final : public ui::OnlineHelp {
    Q_OBJECT
  public:
    explicit OnlineHelp(QWidget* parent = nullptr);
};

} // namespace veltra::playout
