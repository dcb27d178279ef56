/*
 * Builds playout's about box from the shared about-box helpers and gives the on-line help
 * playout's font.
 */
#include "playout/window/infodialogs.h"

#include "playout/window/looks.h"

#include <QLabel>
#include <algorithm>

namespace veltra::playout {

AboutBox::AboutBox(const SystemFacts& facts, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About VELTRA"));
    setModal(true);
    setFont(uiFont(11));
    constexpr int kWidth = 460, kValueLeft = 250, kValueWidth = kWidth - kValueLeft - 10;
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("ProgramIcon"));
    image->setPixmap(pictureOrText({}, QStringLiteral("VELTRA"), QSize(120, 80)));
    image->setGeometry(10, 10, 120, 80);
    int y = ui::addFactRows(this, facts, 140, 108, kValueLeft, kValueWidth, 10);
    // The description starts 10 px below whichever is lower, the y returned after the fact rows or
    // 100, the line just under the image (top 10, height 80).
    y = std::max(y, 100) + 10;
    ui::finishAboutBox(
        this, QStringLiteral("VELTRA sound automation\nplayout, recorder and history for radio stations"),
        QRect(10, y, kWidth - 20, 100), kWidth, y + 100 + 14, 14);
}

OnlineHelp::OnlineHelp(QWidget* parent) : ui::OnlineHelp(parent) {
    setFont(uiFont(12));
}

} // namespace veltra::playout
