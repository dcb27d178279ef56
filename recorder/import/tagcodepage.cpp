/*
 * Builds a 256-entry byte-to-character table for a named code page by converting each byte on its
 * own through iconv into UTF-32LE, and refuses the page if any printable ASCII byte changes or
 * fewer than 64 high bytes are defined. Decoding then only looks bytes up in that table. The
 * setting reader falls back to the shared Windows-1253 page and sets `problem` for an unreadable
 * file or a refused name, but not for a blank one.
 */
#include "recorder/import/tagcodepage.h"

#include "common/ini.h"

#include <iconv.h>

namespace veltra::rec {

std::optional<TagCodePage> TagCodePage::named(const QString& name) {
    const QByteArray from = name.trimmed().toLatin1();
    if (from.isEmpty()) return std::nullopt;
    // iconv_open takes the target first, so this converts from the named page into 4-byte code
    // points, and an unknown name gives (iconv_t)-1.
    iconv_t cd = ::iconv_open("UTF-32LE", from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    TagCodePage page;
    page.m_name = name.trimmed();
    int definedHigh = 0;
    bool asciiKept = true;
    for (int b = 0; b < 256; ++b) {
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh state for every byte
        char in = static_cast<char>(b);
        char* inp = &in;
        size_t inLeft = 1;
        unsigned char out[8] = {};
        char* outp = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        const size_t r = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
        QChar c = QChar::ReplacementCharacter;
        // Exactly 4 of the 8 output bytes used means one code point came out; a rejected byte, or
        // one giving none or several, keeps U+FFFD.
        if (r != static_cast<size_t>(-1) && inLeft == 0 && outLeft == 4) { // exactly one character
            const char32_t code =
                char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
            // A code point above 0xFFFF fits no single QChar, so that byte also stays undefined.
            if (code <= 0xFFFF) c = QChar(static_cast<char16_t>(code));
        }
        page.m_table[size_t(b)] = c;
        if (b >= 0x20 && b < 0x7F && c != QChar(static_cast<char16_t>(b))) asciiKept = false;
        if (b >= 0x80 && c != QChar::ReplacementCharacter) ++definedHigh;
    }
    ::iconv_close(cd);
    // A multi-byte encoding defines (almost) no high byte on its own; a single-byte one most of them.
    if (!asciiKept || definedHigh < 64) return std::nullopt;
    return page;
}

const TagCodePage& TagCodePage::greek() {
    static const TagCodePage page = *named(QString::fromLatin1(kDefaultTagCodePage));
    return page;
}

// Each byte yields exactly one QChar, so the result has `size` characters; a size of 0 gives an
// empty string.
QString TagCodePage::decode(const char* bytes, int size) const {
    QString out;
    out.reserve(size);
    for (int i = 0; i < size; ++i)
        out.append(m_table[static_cast<unsigned char>(bytes[i])]);
    return out;
}

TagCodePage tagCodePageSetting(const QString& iniPath, QString* problem) {
    QString name;
    try {
        name = IniFile(iniPath).readString(QString::fromLatin1(kTagCodePageSection),
                                           QString::fromLatin1(kTagCodePageKey));
    } catch (const IniError& e) {
        if (problem) *problem = QString::fromLocal8Bit(e.what());
        return TagCodePage::greek();
    }
    if (name.trimmed().isEmpty()) return TagCodePage::greek();
    if (auto page = TagCodePage::named(name)) return *page;
    if (problem)
        *problem = QStringLiteral("the tag code page \"%1\" in %2 is no single-byte code page this system "
                                  "knows; Windows-1253 is used")
                       .arg(name, iniPath);
    return TagCodePage::greek();
}

} // namespace veltra::rec
