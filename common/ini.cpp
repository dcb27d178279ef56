#include "common/ini.h"

#include "common/fd.h"
#include "common/openfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace veltra {

namespace {

// ---- Errors -------------------------------------------------------------------------------------------

[[noreturn]] void fail(const QString& path, const QString& what, int err) {
    QString text = QStringLiteral("Settings file %1: %2").arg(path, what);
    if (err != 0) text += QStringLiteral(": ") + fileErrorText(err);
    throw IniError(text.toStdString());
}

// ---- The text model -----------------------------------------------------------------------------------

// White space trimmed from names and values: ASCII only, so that trimming works on the bytes and every
// byte outside the trimmed part stays as it was.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArray trimmedBytes(QByteArrayView b) {
    qsizetype begin = 0, end = b.size();
    while (begin < end && isSpace(b[begin]))
        ++begin;
    while (end > begin && isSpace(b[end - 1]))
        --end;
    return b.sliced(begin, end - begin).toByteArray();
}

QString trimmedName(const QString& name) {
    return QString::fromUtf8(trimmedBytes(name.toUtf8()));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The file as a list of lines. Each line keeps its bytes and its own ending, so that joining the lines
// again gives the file byte for byte; only the lines a write names are changed or added.
class Document {
  public:
    explicit Document(const QByteArray& bytes) {
        qsizetype crlf = 0, lf = 0, start = 0;
        while (start < bytes.size()) {
            qsizetype nl = bytes.indexOf('\n', start);
            QByteArray text, eol;
            if (nl < 0) {
                text = bytes.mid(start);
                start = bytes.size();
            } else {
                text = bytes.mid(start, nl - start);
                start = nl + 1;
                if (text.endsWith('\r')) {
                    text.chop(1);
                    eol = QByteArrayLiteral("\r\n");
                    ++crlf;
                } else {
                    eol = QByteArrayLiteral("\n");
                    ++lf;
                }
            }
            m_lines.append(makeLine(std::move(text), std::move(eol), m_lines.isEmpty()));
        }
        m_eol = crlf > lf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    }

    QByteArray bytes() const {
        QByteArray out;
        for (const Line& l : m_lines)
            out += l.text + l.eol;
        return out;
    }

    // Line index of the header of the first matching section, or -1.
    qsizetype section(const QString& name) const {
        const QString n = trimmedName(name);
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, n)) return i;
        return -1;
    }

    // Line index of the first matching key of the section whose header is line `section`, or -1.
    qsizetype key(qsizetype section, const QString& name) const {
        if (section < 0) return -1;
        const QString n = trimmedName(name);
        for (qsizetype i = section + 1; i < sectionEnd(section); ++i)
            if (m_lines[i].kind == Kind::Key && sameName(m_lines[i].name, n)) return i;
        return -1;
    }

    QByteArray value(qsizetype line) const {
        const Line& l = m_lines[line];
        return l.text.mid(l.valueBegin, l.valueEnd - l.valueBegin);
    }

    // Names as spelled in the file, each once (the first spelling of names that differ only in case).
    QStringList sectionNames() const { return names(0, m_lines.size(), Kind::Section); }
    QStringList keyNames(qsizetype section) const {
        return section < 0 ? QStringList() : names(section + 1, sectionEnd(section), Kind::Key);
    }

    void set(const QString& sectionName, const QString& keyName, const QByteArray& value) {
        const qsizetype s = section(sectionName);
        if (s < 0) { // a new section at the end, after a blank line
            if (!m_lines.isEmpty()) {
                if (m_lines.last().eol.isEmpty()) m_lines.last().eol = m_eol;
                if (!trimmedBytes(m_lines.last().text).isEmpty()) m_lines.append(makeLine({}, m_eol, false));
            }
            m_lines.append(makeLine('[' + trimmedName(sectionName).toUtf8() + ']', m_eol, false));
            m_lines.append(makeLine(trimmedName(keyName).toUtf8() + '=' + value, m_eol, false));
            return;
        }
        if (const qsizetype k = key(s, keyName); k >= 0) { // only the value part changes
            Line& l = m_lines[k];
            QByteArray text = l.text.left(l.valueBegin) + value + l.text.mid(l.valueEnd);
            l = makeLine(std::move(text), l.eol, k == 0);
            return;
        }
        qsizetype after = s; // a new key after the last key line of the section
        for (qsizetype i = s + 1; i < sectionEnd(s); ++i)
            if (m_lines[i].kind == Kind::Key) after = i;
        if (m_lines[after].eol.isEmpty()) m_lines[after].eol = m_eol; // it was the last line of the file
        m_lines.insert(after + 1, makeLine(trimmedName(keyName).toUtf8() + '=' + value, m_eol, false));
    }

  private:
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray text; // without the line ending
        QByteArray eol;  // "\n", "\r\n", or empty for a last line without an ending
        Kind kind = Kind::Other;
        QString name;                           // section or key name, trimmed
        qsizetype valueBegin = 0, valueEnd = 0; // the trimmed value inside `text`
    };

    static Line makeLine(QByteArray text, QByteArray eol, bool first) {
        Line l;
        l.text = std::move(text);
        l.eol = std::move(eol);
        const QByteArray& t = l.text;
        qsizetype b = first && t.startsWith("\xEF\xBB\xBF") ? 3 : 0; // a UTF-8 byte order mark
        qsizetype e = t.size();
        while (b < e && isSpace(t[b]))
            ++b;
        while (e > b && isSpace(t[e - 1]))
            --e;
        if (b == e || t[b] == ';' || t[b] == '#') return l; // blank or comment
        if (t[b] == '[') {
            const qsizetype close = t.indexOf(']', b + 1);
            if (close < 0 || close >= e) return l;
            l.kind = Kind::Section;
            l.name = QString::fromUtf8(trimmedBytes(QByteArrayView(t).sliced(b + 1, close - b - 1)));
            return l;
        }
        const qsizetype eq = t.indexOf('=', b);
        if (eq < 0 || eq >= e) return l;
        const QByteArray name = trimmedBytes(QByteArrayView(t).sliced(b, eq - b));
        if (name.isEmpty()) return l;
        l.kind = Kind::Key;
        l.name = QString::fromUtf8(name);
        l.valueBegin = eq + 1;
        while (l.valueBegin < e && isSpace(t[l.valueBegin]))
            ++l.valueBegin;
        l.valueEnd = e;
        return l;
    }

    qsizetype sectionEnd(qsizetype section) const {
        qsizetype i = section + 1;
        while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
            ++i;
        return i;
    }

    QStringList names(qsizetype from, qsizetype to, Kind kind) const {
        QStringList out;
        for (qsizetype i = from; i < to; ++i) {
            if (m_lines[i].kind != kind) continue;
            if (!out.contains(m_lines[i].name, Qt::CaseInsensitive)) out.append(m_lines[i].name);
        }
        return out;
    }

    QList<Line> m_lines;
    QByteArray m_eol; // the ending of new lines: the one most lines of the file have, LF on a tie
};

// Decimal, or hexadecimal after "0x"/"0X", after an optional sign; the whole text must be the number and
// it must fit in 64 bits.
std::optional<qint64> parseInteger(QByteArrayView t) {
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    unsigned base = 10;
    if (t.size() - i >= 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == t.size()) return std::nullopt;
    const quint64 limit = negative ? quint64(LLONG_MAX) + 1 : quint64(LLONG_MAX);
    quint64 v = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        if (v > (limit - d) / base) return std::nullopt;
        v = v * base + d;
    }
    return negative ? qint64(0 - v) : qint64(v); // C++20: conversion is modulo 2^64
}

// ---- The file on disk ---------------------------------------------------------------------------------

struct Contents {
    QByteArray bytes;
    std::optional<struct stat> st; // empty when there is no file
};

// The whole file at `path`; no file (or no folder) reads as empty. A FIFO, a device or a folder in its
// place is a file that cannot be read, and is never waited on.
Contents readFile(const QString& path) {
    Fd fd(openRegularFile(path, O_RDONLY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        fail(path, QStringLiteral("cannot open it for reading"), errno);
    }
    Contents c;
    c.st.emplace();
    if (::fstat(fd.get(), &*c.st) != 0) fail(path, QStringLiteral("cannot read it"), errno);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, QStringLiteral("cannot read it"), errno);
        }
        c.bytes.append(buf, n);
    }
    return c;
}

// The file a chain of symbolic links ends at (the path itself when it is no link), so that a write
// replaces the target and leaves the link alone.
QString resolveLinks(const QString& path) {
    QString p = path;
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray name = QFile::encodeName(p);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n < 0) fail(path, QStringLiteral("cannot follow the link %1").arg(p), errno);
        target.truncate(n);
        const QString t = QFile::decodeName(target);
        p = QDir::isAbsolutePath(t) ? t : QFileInfo(p).path() + QLatin1Char('/') + t;
    }
    fail(path, QStringLiteral("cannot follow the links"), ELOOP);
}

void writeAll(int fd, const QByteArray& bytes, const QString& path, const QString& tmp) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, QStringLiteral("cannot write %1").arg(tmp), errno);
        }
        p += n;
        left -= n;
    }
}

// Removes the temporary file unless the rename has taken it.
struct TempGuard {
    QByteArray name;
    bool armed = false;
    ~TempGuard() {
        if (armed) ::unlink(name.constData());
    }
};

// Replaces `target` with `bytes`: a temporary file in the same folder, flushed, renamed over the target,
// then the folder flushed. The caller holds the lock; `current` is the target as found under it.
void replaceFile(const QString& path, const QString& target, const Contents& current,
                 const QByteArray& bytes) {
    const QString tmp = target + QStringLiteral(".tmp");
    TempGuard guard{QFile::encodeName(tmp)};
    const QByteArray targetName = QFile::encodeName(target);

    // Only one writer at a time holds the lock, so a temporary file found now was left by a crash.
    if (::unlink(guard.name.constData()) != 0 && errno != ENOENT)
        fail(path, QStringLiteral("cannot remove the old temporary file %1").arg(tmp), errno);
    Fd fd(::open(guard.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) fail(path, QStringLiteral("cannot create the temporary file %1").arg(tmp), errno);
    guard.armed = true;

    if (current.st) { // keep the owner (where we may) and the permissions
        const struct stat& st = *current.st;
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
            // only root may give a file away: the new file then belongs to us
        }
        if (::fchmod(fd.get(), st.st_mode & 07777) != 0)
            fail(path, QStringLiteral("cannot set the permissions of %1").arg(tmp), errno);
    }
    writeAll(fd.get(), bytes, path, tmp);
    if (::fsync(fd.get()) != 0) fail(path, QStringLiteral("cannot flush %1").arg(tmp), errno);
    if (::close(fd.release()) != 0) fail(path, QStringLiteral("cannot close %1").arg(tmp), errno);
    if (::rename(guard.name.constData(), targetName.constData()) != 0)
        fail(path, QStringLiteral("cannot rename %1 over it").arg(tmp), errno);
    guard.armed = false;

    // The new file is in place; flushing the folder makes the rename survive a power cut. Some file
    // systems cannot flush a folder, and the write has happened, so a failure here is not reported.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).path());
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) static_cast<void>(::fsync(dir.get()));
}

void checkName(const QString& path, const QString& what, const QString& name, const char* forbidden) {
    const QString n = trimmedName(name);
    bool bad = n.isEmpty();
    for (const char* c = forbidden; *c && !bad; ++c)
        bad = n.contains(QLatin1Char(*c));
    if (what == QLatin1String("key"))
        bad = bad || n.startsWith(u';') || n.startsWith(u'#') || n.startsWith(u'[');
    if (bad) fail(path, QStringLiteral("cannot write the %1 name \"%2\"").arg(what, name), 0);
}

} // namespace

// ---- IniFile ------------------------------------------------------------------------------------------

IniFile::IniFile(QString path) : m_path(std::move(path)) {
    reload();
}

void IniFile::reload() {
    m_bytes = readFile(m_path).bytes;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const Document doc(m_bytes);
    const qsizetype k = doc.key(doc.section(section), key);
    return k < 0 ? def : QString::fromUtf8(doc.value(k));
}

qint64 IniFile::readInteger(const QString& section, const QString& key, qint64 def) const {
    const Document doc(m_bytes);
    const qsizetype k = doc.key(doc.section(section), key);
    if (k < 0) return def;
    return parseInteger(doc.value(k)).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::hasSection(const QString& section) const {
    return Document(m_bytes).section(section) >= 0;
}

bool IniFile::hasKey(const QString& section, const QString& key) const {
    const Document doc(m_bytes);
    return doc.key(doc.section(section), key) >= 0;
}

QStringList IniFile::sections() const {
    return Document(m_bytes).sectionNames();
}

QStringList IniFile::keys(const QString& section) const {
    const Document doc(m_bytes);
    return doc.keyNames(doc.section(section));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    write({Change{section, key, value}});
}

void IniFile::writeInteger(const QString& section, const QString& key, qint64 value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::write(const QList<Change>& changes) {
    for (const Change& c : changes) {
        checkName(m_path, QStringLiteral("section"), c.section, "]\r\n");
        checkName(m_path, QStringLiteral("key"), c.key, "=\r\n");
        if (c.value.contains(u'\r') || c.value.contains(u'\n'))
            fail(m_path, QStringLiteral("cannot write a line break in the value of \"%1\"").arg(c.key), 0);
    }

    const QString target = resolveLinks(m_path);

    // The lock is on a file of its own: the settings file itself is replaced by every write. The lock
    // file is never removed (removing it would let two writers lock two different files).
    const QString lockPath = target + QStringLiteral(".lock");
    int lockFd = openRegularFile(lockPath, O_RDWR | O_CREAT);
    if (lockFd < 0 && errno == EACCES) lockFd = openRegularFile(lockPath, O_RDONLY); // another user's
    const Fd lock(lockFd);
    if (lock.get() < 0) fail(m_path, QStringLiteral("cannot open the lock file %1").arg(lockPath), errno);
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) fail(m_path, QStringLiteral("cannot lock %1").arg(lockPath), errno);

    const Contents current = readFile(target); // what another program wrote since our snapshot stays
    if (current.st && ::faccessat(AT_FDCWD, QFile::encodeName(target).constData(), W_OK, AT_EACCESS) != 0)
        fail(m_path, QStringLiteral("cannot write it"), errno); // a read-only file is not replaced

    Document doc(current.bytes);
    for (const Change& c : changes)
        doc.set(c.section, c.key, c.value.toUtf8());
    const QByteArray bytes = doc.bytes();
    replaceFile(m_path, target, current, bytes);
    m_bytes = bytes;
}

} // namespace veltra
