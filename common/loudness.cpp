// Comparing a stored measurement with its track, and the loudness as text.
#include "common/loudness.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <sys/stat.h>

namespace veltra {

bool loudnessFileIdentity(const QString& file, qint64* size, qint64* modified) {
    if (file.isEmpty()) return false;
    // The file's own status, read directly: a time of change taken through the local time zone would
    // make several measuring threads share the C library's time zone state.
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = qint64(st.st_size);
    *modified = qint64(st.st_mtim.tv_sec) * 1000 + qint64(st.st_mtim.tv_nsec) / 1000000;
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
