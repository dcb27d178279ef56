// Comparing a stored measurement with its track, and the loudness as text.
#include "common/loudness.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

namespace veltra {

bool loudnessFileIdentity(const QString& file, qint64* size, qint64* modified) {
    if (file.isEmpty()) return false;
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile()) return false;
    *size = info.size();
    *modified = info.lastModified().toMSecsSinceEpoch();
    return true;
}

bool loudnessIsCurrent(const TrackLoudness& m, const LibraryRow& row) {
    if (m.Start != row.Start || m.End != row.End || m.Filename != row.Filename) return false;
    qint64 size = 0, modified = 0;
    if (!loudnessFileIdentity(row.Filename, &size, &modified)) return false;
    return size == m.fileSize && modified == m.fileModified;
}

QString loudnessText(double lufs) {
    if (!std::isfinite(lufs)) return QStringLiteral("-inf");
    return QLocale::c().toString(lufs, 'f', 1);
}

} // namespace veltra
