// What the processing steps hand to and take from the system calls: a path in the file-name encoding, and
// the text of the last call's error.
// Thread: any.
#pragma once

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

namespace veltra::rec {

// `path` as the system calls take it.
inline std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The system's text for errno as it is now.
inline QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace veltra::rec
