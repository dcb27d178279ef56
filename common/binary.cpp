/*
 * Reads and writes length-prefixed Windows-1253 strings inside fixed-size records. Each string
 * takes capacity + 1 bytes starting at `off`.
 */
#include "common/binary.h"

#include "common/codepage.h"

#include <algorithm>

namespace veltra::bin {

QString getShortString(const char* rec, int off, int capacity) {
    // A corrupt length byte cannot make the read go past the field's capacity.
    const int n = std::min(int(getU8(rec, off)), capacity);
    return fromCp1253(rec + off + 1, n);
}

void putShortString(char* rec, int off, int capacity, const QString& text) {
    // Cutting the text before encoding keeps the byte count within the capacity, because each
    // character or surrogate pair encodes to one byte.
    const QByteArray bytes = toCp1253(text.left(capacity));
    const int n = std::min(int(bytes.size()), capacity);
    putU8(rec, off, quint8(n));
    std::memcpy(rec + off + 1, bytes.constData(), std::size_t(n));
    std::memset(rec + off + 1 + n, 0, std::size_t(capacity - n));
}

} // namespace veltra::bin
