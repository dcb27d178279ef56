/*
 * Converts between Unicode and Windows-1253 one character at a time. A single 128-entry table of
 * the upper half, built at compile time, serves both directions. Bytes below 0x80 map straight to
 * the same code point.
 */
#include "common/codepage.h"

#include <array>

namespace veltra {

namespace {

// U+FFFD, the replacement character, that the undefined bytes decode to.
constexpr char16_t kUndefined = 0xFFFD;

// Unicode of the bytes 0x80..0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> makeHighHalf() {
    std::array<char16_t, 128> t{};
    const char16_t x80[32] = {
        0x20AC,     kUndefined, 0x201A,     0x0192, 0x201E,     0x2026,     0x2020,     0x2021,     // 80-87
        kUndefined, 0x2030,     kUndefined, 0x2039, kUndefined, kUndefined, kUndefined, kUndefined, // 88-8F
        kUndefined, 0x2018,     0x2019,     0x201C, 0x201D,     0x2022,     0x2013,     0x2014,     // 90-97
        kUndefined, 0x2122,     kUndefined, 0x203A, kUndefined, kUndefined, kUndefined, kUndefined, // 98-9F
    };
    const char16_t xA0[32] = {
        0x00A0, 0x0385, 0x0386,     0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // A0-A7
        0x00A8, 0x00A9, kUndefined, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015, // A8-AF
        0x00B0, 0x00B1, 0x00B2,     0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7, // B0-B7
        0x0388, 0x0389, 0x038A,     0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F, // B8-BF
    };
    // Copies the two explicit 32-entry blocks into t[0..63], which covers bytes 0x80 to 0xBF.
    for (int i = 0; i < 32; ++i) {
        t[std::size_t(i)] = x80[i];
        t[std::size_t(32 + i)] = xA0[i];
    }
    // C0..FE: the Greek letters U+0390..U+03CE in order; D2 and FF are undefined.
    for (int b = 0xC0; b <= 0xFE; ++b)
        t[std::size_t(b - 0x80)] = char16_t(b + 0x2D0);
    // These are set after the loop on purpose: the formula also gives values for D2 and FF, which
    // have to be overridden.
    t[0xD2 - 0x80] = kUndefined;
    t[0xFF - 0x80] = kUndefined;
    return t;
}

constexpr std::array<char16_t, 128> kHigh = makeHighHalf();

// Encodes by a linear search of the 128 entries; the first match gives the byte 0x80 + index.
char encodeOne(char16_t c) {
    if (c < 0x80) return char(c);
    // U+FFFD is skipped so that the replacement character never encodes back to one of the
    // undefined bytes.
    if (c != kUndefined) {
        for (std::size_t i = 0; i < kHigh.size(); ++i)
            if (kHigh[i] == c) return char(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray toCp1253(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair advances past its low half, so a character outside the BMP
        // becomes a single "?". A lone surrogate also gives "?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i; // one "?"
        out.append(c.isSurrogate() ? '?' : encodeOne(c.unicode()));
    }
    return out;
}

QString fromCp1253(const char* bytes, int size) {
    // Decoding is one byte to one QChar, so the result has exactly `size` characters.
    QString out(size, Qt::Uninitialized);
    QChar* d = out.data();
    for (int i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = b < 0x80 ? QChar(b) : QChar(kHigh[b - 0x80]);
    }
    return out;
}

} // namespace veltra
