/*
 * Gives the playout dialogs a fixed-size modal frame whose X and OK title buttons, placed by
 * `titleButtons`, lead to the virtual `cancelClick` and `confirmClick`, so a dialog that overrides
 * these gets the same handling from the buttons and from Esc.
 */
#include "playout/window/dialogframe.h"

#include "playout/window/looks.h"

#include <QKeyEvent>
#include <QToolButton>

namespace veltra::playout {

DialogFrame::DialogFrame(const char* name, const QString& caption, QSize size, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    setModal(true);
    setFixedSize(size);
    setFont(uiFont(11));
}

void DialogFrame::titleButtons(const char* cancelName, const QString& cancelHint, const char* confirmName,
                               const QString& confirmHint) {
    // Placed from `width()`, which the constructor has already fixed: X spans width-64 to
    // width-38, OK starts 2 pixels later at width-36 and ends 4 pixels from the right edge.
    auto* cancel =
        toolButton(this, cancelName, QStringLiteral("X"), cancelHint, QRect(width() - 64, 4, 26, 22));
    auto* confirm =
        toolButton(this, confirmName, QStringLiteral("OK"), confirmHint, QRect(width() - 36, 4, 32, 22));
    connect(cancel, &QToolButton::clicked, this, &DialogFrame::cancelClick);
    connect(confirm, &QToolButton::clicked, this, &DialogFrame::confirmClick);
}

void DialogFrame::cancelClick() {
    reject();
}

void DialogFrame::confirmClick() {
    accept();
}

void DialogFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc goes through the virtual `cancelClick` rather than straight to `reject`, so a
        // dialog's override also runs.
        cancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace veltra::playout
