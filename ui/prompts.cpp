/*
 * Thin wrappers over QMessageBox's static boxes, in which only the question's caption varies.
 */
#include "ui/prompts.h"

#include <QMessageBox>

namespace veltra::ui {

bool Prompts::confirm(QWidget* parent, const QString& text) {
    // No is the default button, so pressing Enter answers No.
    return QMessageBox::question(parent, m_confirmTitle, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void Prompts::inform(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QStringLiteral("VELTRA"), text);
}

void Prompts::warn(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QStringLiteral("VELTRA"), text);
}

} // namespace veltra::ui
