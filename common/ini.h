// The settings file radio.ini: Windows INI format, shared by playout and recorder.
//
// Reading works on a snapshot of the file taken by the constructor or reload(). Sections and keys match
// without regard to case. Every write is one atomic update of the file on disk: under an advisory lock
// it re-reads the current file, changes only the named keys in place (every other line stays byte for
// byte: the other program's sections, comments, unknown keys and their case), writes a temporary file in
// the same folder, flushes it and renames it over the original. Two programs writing their own sections
// at the same moment therefore lose nothing, and a crash leaves either the old or the new file.
//
// Thread: any, one object per thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace veltra {

// A write that could not happen, or an existing file that could not be read. what() names the file.
class IniError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class IniFile {
  public:
    // Takes a snapshot of `path` (a missing file reads as empty). Throws IniError when the file exists
    // but cannot be read.
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }
    void reload();

    // Text of the first matching key of the first matching section, trimmed; `def` when missing.
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal, or hexadecimal after "0x"/"0X", with an optional sign; `def` when missing or no number.
    qint64 readInteger(const QString& section, const QString& key, qint64 def) const;
    // True for any non-zero number; `def` when missing or no number.
    bool readBool(const QString& section, const QString& key, bool def) const;

    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Each call is one atomic update of the file (see above); the snapshot is refreshed from what was
    // written. Throws IniError naming the file when the update cannot happen; the file is then unchanged.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, qint64 value);
    void writeBool(const QString& section, const QString& key, bool value); // "1" / "0"

    struct Change {
        QString section;
        QString key;
        QString value;
    };
    // Several keys in one atomic update, applied in order.
    void write(const QList<Change>& changes);

  private:
    QString m_path;
    QByteArray m_bytes; // the snapshot, as read
};

} // namespace veltra
