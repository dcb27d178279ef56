#include "playout/window/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace veltra::playout {

bool Prompts::confirm(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void Prompts::inform(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QStringLiteral("VELTRA"), text);
}

void Prompts::warn(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QStringLiteral("VELTRA"), text);
}

QString Prompts::pictureFile(QWidget* parent, const QString& current) {
    // The pictures the image readers of this system load; the .bmp, .ico, .emf and .wmf choice of the
    // filter is kept for pictures carried over from older installations.
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("Open Picture File"), QFileInfo(current).absolutePath(),
        QStringLiteral("All (*.bmp *.ico *.png *.jpg *.emf *.wmf);;Bitmaps (*.bmp);;Icons (*.ico);;"
                       "Enhanced Metafiles (*.emf);;Metafiles (*.wmf);;PNG and JPEG (*.png *.jpg)"));
}

void Prompts::openUrl(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace veltra::playout
