#include "recorder/window/recprompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace veltra::rec {

namespace {
const QString kTitle = QStringLiteral("VELTRA");
}

bool RecorderPrompts::confirm(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, kTitle, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool RecorderPrompts::proceed(QWidget* parent, const QString& text) {
    return QMessageBox::information(parent, kTitle, text, QMessageBox::Ok | QMessageBox::Cancel,
                                    QMessageBox::Ok) == QMessageBox::Ok;
}

void RecorderPrompts::inform(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, kTitle, text);
}

void RecorderPrompts::warn(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, kTitle, text);
}

QString RecorderPrompts::programFile(QWidget* parent, const QString& current) {
    // "Programs|*.exe" on the specified system: here, any file the system may run.
    QFileDialog dialog(parent, QStringLiteral("Audio extr. external program"),
                       current.isEmpty() ? QStringLiteral("/usr/bin") : QFileInfo(current).absolutePath());
    dialog.setNameFilter(QStringLiteral("Programs (*)"));
    dialog.setFilter(QDir::Files | QDir::Executable | QDir::AllDirs | QDir::NoDotAndDotDot);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

} // namespace veltra::rec
