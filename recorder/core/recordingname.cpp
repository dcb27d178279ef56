/*
 * Picks the path for a new recording: the first checked drive with room, a kind folder under its
 * root, and a running number from radio.ini that names no existing file.
 */
#include "recorder/core/recordingname.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace veltra::rec {

qint64 freeSpaceNow(const QString& root) {
    QStorageInfo info(root);
    // refresh re-reads the volume so the free space is current rather than the value from
    // construction.
    info.refresh();
    if (!info.isValid() || !info.isReady()) return -1;
    return info.bytesAvailable();
}

QString recordingWorkFileOf(const QString& trackPath) {
    const qsizetype slash = trackPath.lastIndexOf(QLatin1Char('/'));
    // With no slash, lastIndexOf gives -1 and left(0) is empty, so "a.wav" yields a bare
    // "recording.~".
    return trackPath.left(slash + 1) + QStringLiteral("recording.~");
}

std::optional<QString> CreateFilename(const QList<Drive>& drives, const QMap<QChar, bool>& checked,
                                      const FreeSpace& freeSpace, const QString& kind, IniFile& ini) {
    const Drive* chosen = nullptr;
    for (const Drive& d : drives) {
        if (!checked.value(d.letter, false)) continue;
        const qint64 free = freeSpace ? freeSpace(d.root) : freeSpaceNow(d.root);
        if (free > 50) {
            chosen = &d;
            break;
        }
    }
    if (!chosen) return std::nullopt;
    QString root = chosen->root;
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    const QString folder = root + QStringLiteral("_") + kind.toLower();
    QDir().mkdir(folder); // one level; an existing folder is fine, a failure shows when the file opens
    // Each pass takes a new number and writes it back, so a number whose file exists is skipped
    // for good: with Num 7 and 8.wav present, the path is 9.wav.
    for (;;) {
        const qint64 number = takeRecordingNumber(ini);
        const QString path = folder + QLatin1Char('/') + QString::number(number) + QStringLiteral(".wav");
        if (!QFileInfo::exists(path)) return path;
    }
}

} // namespace veltra::rec
