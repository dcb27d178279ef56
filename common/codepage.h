// Windows-1253 (Greek), the code page of the text inside the binary records, converted to and from
// Unicode at the record boundary. A character the code page cannot hold is stored as "?"; a byte the
// code page leaves undefined reads as U+FFFD.
// Thread: any (pure functions).
#pragma once

#include <QByteArray>
#include <QString>

namespace veltra {

QByteArray toCp1253(const QString& text);
QString fromCp1253(const char* bytes, int size);
inline QString fromCp1253(const QByteArray& bytes) {
    return fromCp1253(bytes.constData(), int(bytes.size()));
}

} // namespace veltra
