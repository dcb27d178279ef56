// The single-byte code page that ID3v1 tags are read in. ID3v1 text carries no code page of its own: a
// station's files are tagged in its own one (Windows-1253 for Greek above all, Windows-1251, ISO-8859-x,
// ...), a setting of the recorder ("General Settings", "tag code page"). The table is built once from the
// system's converter (iconv) and then used without it.
// Thread: any; a TagCodePage is a plain value.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace veltra::rec {

inline constexpr const char* kTagCodePageSection = "General Settings";
inline constexpr const char* kTagCodePageKey = "tag code page";
inline constexpr const char* kDefaultTagCodePage = "windows-1253";

class TagCodePage {
  public:
    // The code page of that name ("windows-1253", "CP1251", "ISO-8859-7", ...), or nothing when the
    // system knows no such code page or it is no single-byte code page that keeps ASCII (UTF-8, UTF-16).
    static std::optional<TagCodePage> named(const QString& name);
    // Windows-1253, always there.
    static const TagCodePage& greek();

    const QString& name() const { return m_name; }
    // The character of a byte; U+FFFD for a byte the code page leaves undefined.
    QChar character(unsigned char byte) const { return m_table[byte]; }
    bool defines(unsigned char byte) const { return m_table[byte] != QChar::ReplacementCharacter; }
    QString decode(const char* bytes, int size) const;

  private:
    QString m_name;
    std::array<QChar, 256> m_table{};
};

// The code page set in radio.ini at `iniPath`; Windows-1253 when none is set, the file cannot be read or
// the name is no usable code page (then `problem`, when given, says why).
TagCodePage tagCodePageSetting(const QString& iniPath, QString* problem = nullptr);

} // namespace veltra::rec
