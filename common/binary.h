// Field access of the fixed-size binary records: little-endian numbers and length-prefixed strings at
// fixed offsets, read and written byte by byte (never by casting a struct over the bytes).
// Thread: any (pure functions).
#pragma once

#include <QString>
#include <QtGlobal>
#include <bit>
#include <cstdint>
#include <cstring>

namespace veltra::bin {

inline quint8 getU8(const char* rec, int off) {
    return static_cast<quint8>(rec[off]);
}
inline void putU8(char* rec, int off, quint8 v) {
    rec[off] = static_cast<char>(v);
}

inline quint32 getU32(const char* rec, int off) {
    const auto* p = reinterpret_cast<const unsigned char*>(rec + off);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
inline void putU32(char* rec, int off, quint32 v) {
    for (int i = 0; i < 4; ++i)
        rec[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline qint32 getI32(const char* rec, int off) {
    return static_cast<qint32>(getU32(rec, off));
}
inline void putI32(char* rec, int off, qint32 v) {
    putU32(rec, off, static_cast<quint32>(v));
}

inline double getF64(const char* rec, int off) {
    const auto* p = reinterpret_cast<const unsigned char*>(rec + off);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    return std::bit_cast<double>(bits);
}
inline void putF64(char* rec, int off, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        rec[off + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// A string of `capacity` characters takes capacity + 1 bytes: the length, then the characters in
// Windows-1253. A length byte above the capacity is clamped to it.
QString getShortString(const char* rec, int off, int capacity);
// Writes the length byte and the characters, cut to the capacity; the unused bytes become zero.
void putShortString(char* rec, int off, int capacity, const QString& text);
// The raw length byte, as stored (for checks).
inline int storedLength(const char* rec, int off) {
    return getU8(rec, off);
}

} // namespace veltra::bin
