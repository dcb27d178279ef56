/*
 * The OK/Cancel request and the external program chooser, both overridable for tests.
 */
#include "recorder/window/recprompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace veltra::rec {

bool RecorderPrompts::proceed(QWidget* parent, const QString& text) {
    return QMessageBox::information(parent, QStringLiteral("VELTRA"), text,
                                    QMessageBox::Ok | QMessageBox::Cancel,
                                    QMessageBox::Ok) == QMessageBox::Ok;
}

QString RecorderPrompts::programFile(QWidget* parent, const QString& current) {
    // A chooser of "Programs": here, any file the system may run.
    QFileDialog dialog(parent, QStringLiteral("Audio extr. external program"),
                       current.isEmpty() ? QStringLiteral("/usr/bin") : QFileInfo(current).absolutePath());
    dialog.setNameFilter(QStringLiteral("Programs (*)"));
    // Executables are listed, and directories so the operator can move between them.
    dialog.setFilter(QDir::Files | QDir::Executable | QDir::AllDirs | QDir::NoDotAndDotDot);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

} // namespace veltra::rec
