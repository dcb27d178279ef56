/*
 * Builds the picture-file filter from the formats the installed image readers report, and opens
 * the file chooser with it in the folder of the current picture.
 */
#include "playout/window/prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>

namespace veltra::playout {

QString pictureFilter() {
    QStringList all, each;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString name = QString::fromLatin1(format).toLower();
        const QString pattern = QStringLiteral("*.") + name;
        // Names are lowered first, so "JPG" and "jpg" make one pattern; for png and jpg the filter
        // is "All pictures (*.png *.jpg);;PNG (*.png);;JPG (*.jpg)".
        if (all.contains(pattern)) continue;
        all.append(pattern);
        each.append(QStringLiteral("%1 (%2)").arg(name.toUpper(), pattern));
    }
    return QStringLiteral("All pictures (%1);;").arg(all.join(QLatin1Char(' '))) +
           each.join(QStringLiteral(";;"));
}

QString Prompts::pictureFile(QWidget* parent, const QString& current) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open Picture File"),
                                        QFileInfo(current).absolutePath(), pictureFilter());
}

} // namespace veltra::playout
