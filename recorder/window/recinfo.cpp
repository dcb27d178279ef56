/*
 * Gathers the facts the recorder's about box shows and lays the box out at fixed pixel positions:
 * name, fact rows, then text.
 */
#include "recorder/window/recinfo.h"

#include <QLabel>

namespace veltra::rec {

ui::SystemFacts machineFacts() {
    ui::SystemFacts f = ui::SystemFacts::read();
    // When the read gives no processor text, the model name is used.
    if (f.processor.isEmpty()) f.processor = ui::cpuModelName();
    return f;
}

RecorderAbout::RecorderAbout(const ui::SystemFacts& facts, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About VELTRA"));
    setModal(true);
    constexpr int kWidth = 440, kValueLeft = 150, kValueWidth = kWidth - kValueLeft - 12;
    auto* name = new QLabel(QStringLiteral("VELTRA recorder"), this);
    name->setObjectName(QStringLiteral("ProductName"));
    QFont big = name->font();
    big.setPixelSize(20);
    big.setBold(true);
    name->setFont(big);
    name->setGeometry(12, 10, kWidth - 24, 30);
    // addFactRows returns the y below its last row; the text block starts 10 pixels under it and
    // the box is y + 102 high.
    const int y = ui::addFactRows(this, facts, 12, kValueLeft - 16, kValueLeft, kValueWidth, 48);
    ui::finishAboutBox(
        this,
        QStringLiteral("VELTRA recorder\nThis program created to record audio material for\nuse "
                       "with VELTRA sound automation."),
        QRect(12, y + 10, kWidth - 24, 80), kWidth, y + 10 + 80 + 12, 12);
}

} // namespace veltra::rec
