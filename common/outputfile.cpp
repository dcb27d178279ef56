/*
 * Checks the files named as outputs before anything is written to them. Each path is resolved
 * through links and checked against the installation's guarded files and folders. It is first
 * compared by path, including the ".tmp" file written beside an output, and then by device and
 * inode, so a hard or symbolic link to a guarded file is caught. An existing non-empty file is
 * replaced only when the output's kind recognises its content. checkOutputFiles also refuses two
 * outputs naming the same file.
 */
#include "common/outputfile.h"

#include "common/binary.h"
#include "common/fd.h"
#include "common/history.h"
#include "common/ini.h"
#include "common/openfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra {

namespace {

// Files of the installation, by their names under the installation folder.
const char* const kInstallationFiles[] = {"radio.ini",   "radio.ini.lock", "radio.ini.tmp",
                                          "history.kvr", "logo.tmp",       "print.tmp"};
// Folders every file of which the programs read.
const char* const kInstallationFolders[] = {"data", "db", "images"};

// Follows links; gives nothing when stat fails for any reason.
std::optional<struct stat> statOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

// The path with every link, "." and ".." resolved, also when its last part does not exist yet (its folder
// must); empty when the folder is missing or the path ends in a link to nothing.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return info.canonicalFilePath();
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    if (folder.isEmpty()) return {};
    const QString full = folder + QLatin1Char('/') + info.fileName();
    struct stat st;
    // lstat finds something where exists() found nothing, so the last part is a link whose target
    // is missing.
    if (::lstat(QFile::encodeName(full).constData(), &st) == 0) return {}; // a link to nothing
    return full;
}

// One thing of the installation that no output may be: a file, or a folder and all it holds.
struct Guarded {
    QString shown;    // as the message shows it: "history.kvr", "data/"
    QString resolved; // as resolvedPath() gives it
    bool folder = false;
};

// The installation's fixed files and folders, the pictures radio.ini names under Bitmaps, and the
// caller's extra files. Relative names are taken under the installation folder, and anything that
// cannot be resolved is left out.
QList<Guarded> guardedOf(const Installation& installation, const QList<GuardedFile>& alsoGuarded) {
    QList<Guarded> out;
    const QDir root(installation.folder());
    const auto add = [&](const QString& shown, const QString& path, bool folder) {
        const QString r = resolvedPath(root.absoluteFilePath(path));
        if (!r.isEmpty()) out.append({shown, r, folder});
    };
    for (const char* name : kInstallationFiles)
        add(QString::fromLatin1(name), QString::fromLatin1(name), false);
    for (const char* name : kInstallationFolders)
        add(QString::fromLatin1(name) + QLatin1Char('/'), QString::fromLatin1(name), true);
    // The pictures radio.ini names, wherever they are.
    try {
        const IniFile ini(installation.iniPath());
        for (const char* key : {"logo", "spot time", "last spot"}) {
            const QString picture = ini.readString(QStringLiteral("Bitmaps"), QString::fromLatin1(key));
            if (!picture.isEmpty()) add(picture, picture, false);
        }
    } catch (const IniError&) {
        // An unreadable radio.ini names no pictures; the file itself stays guarded.
    }
    for (const GuardedFile& g : alsoGuarded)
        add(g.shown, g.path, false);
    return out;
}

// The '/' keeps a sibling out: "/inst/data2" is not inside "/inst/data".
bool inside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The guarded file that is the same file as `st` (a hard link or a link of any kind), or nothing.
std::optional<QString> guardedIdentity(const struct stat& st, const QList<Guarded>& guarded) {
    // A guarded folder is walked with all its subfolders, hidden and system files included. The
    // name shown is the folder's plus the relative path, as "data/" + "a/b.dat".
    for (const Guarded& g : guarded) {
        if (!g.folder) {
            if (const auto other = statOf(g.resolved); other && sameFile(st, *other)) return g.shown;
            continue;
        }
        QDirIterator it(g.resolved, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (const auto other = statOf(file); other && sameFile(st, *other))
                return g.shown + QDir(g.resolved).relativeFilePath(file);
        }
    }
    return std::nullopt;
}

QString refusal(const OutputFile& o, const QString& why) {
    return QStringLiteral("%1 %2: %3").arg(o.option, o.path, why);
}

// The resolved path of an output, or the refusal (in `error`).
QString resolveOutput(const OutputFile& o, QString* error) {
    // Relative paths are taken from the current folder. A trailing slash, "." or "..", or an
    // existing folder is refused, and so is a missing parent folder, since none is created.
    const QFileInfo info(QDir::current().absoluteFilePath(o.path));
    if (o.path.endsWith(QLatin1Char('/')) || info.fileName() == QLatin1String(".") ||
        info.fileName() == QLatin1String("..") || info.isDir()) {
        *error = refusal(o, QStringLiteral("it is a folder, not a file"));
        return {};
    }
    const QString folder = info.path();
    if (!QFileInfo(folder).isDir()) {
        *error = refusal(o, QStringLiteral("the folder %1 does not exist (no folder is created)")
                                .arg(QDir::cleanPath(folder)));
        return {};
    }
    const QString r = resolvedPath(info.filePath());
    // An empty resolution here can only be a dangling link, because the folder was just checked to
    // exist.
    if (r.isEmpty()) *error = refusal(o, QStringLiteral("it is a link to a file that does not exist"));
    return r;
}

// False when the bytes could not be read; otherwise true when they begin with one of the given
// signatures.
bool startsWith(const std::optional<QByteArray>& bytes, std::initializer_list<const char*> magics) {
    if (!bytes) return false;
    for (const char* m : magics)
        if (bytes->startsWith(m)) return true;
    return false;
}

// Checks one fixed-size record. The kind byte must be no higher than kJingle, both date fields
// finite with the time in [0, 1), and each string's length byte within its field's capacity.
bool decodableHistoryRecord(const char* p) {
    namespace off = history_offset;
    if (bin::getU8(p, off::kind) > kJingle) return false;
    const double date = bin::getF64(p, off::PlayDate), time = bin::getF64(p, off::PlayTime);
    if (!std::isfinite(date) || !std::isfinite(time) || time < 0 || time >= 1) return false;
    const std::pair<int, int> strings[] = {{off::Title, kHistoryTitleCapacity},
                                           {off::Artist, kHistoryArtistCapacity},
                                           {off::Diskos, kHistoryDiskosCapacity},
                                           {off::Stixoyrgos, kHistoryStixoyrgosCapacity},
                                           {off::Synueths, kHistorySynuethsCapacity}};
    for (const auto& [offset, capacity] : strings)
        if (bin::getU8(p, offset) > capacity) return false;
    return true;
}

} // namespace

// Up to `max` bytes from the start of a regular file, fewer when the file is shorter; nothing when
// it cannot be opened or a read fails. Reads take at most 64 KiB at a time and are retried on
// EINTR.
std::optional<QByteArray> readFileStart(const QString& path, qint64 max) {
    const Fd fd(openRegularFile(path, O_RDONLY));
    if (fd.get() < 0) return std::nullopt;
    QByteArray bytes;
    char buf[65536];
    while (bytes.size() < max) {
        const ssize_t n = ::read(fd.get(), buf, size_t(std::min<qint64>(sizeof buf, max - bytes.size())));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buf, n);
    }
    return bytes;
}

OutputKind historyLogOutput() {
    return {QStringLiteral("a play log in the history format"), [](const QString& path) {
                const Fd fd(openRegularFile(path, O_RDONLY));
                struct stat st;
                // A length that is not a whole number of records is refused at once; an empty file
                // passes.
                if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_size % kHistoryRecordSize != 0)
                    return false;
                // A chunk at a time: a long log is not read into memory at once.
                QByteArray chunk(1024 * kHistoryRecordSize, '\0');
                qint64 left = st.st_size, at = 0;
                while (left > 0) {
                    const qint64 want = std::min<qint64>(chunk.size(), left);
                    const ssize_t n = ::pread(fd.get(), chunk.data(), size_t(want), off_t(at));
                    if (n < 0 && errno == EINTR) continue;
                    // A read that returns part of a record, or returns nothing before the end,
                    // ends the check as not a log.
                    if (n <= 0 || n % kHistoryRecordSize != 0) return false;
                    for (qint64 r = 0; r < n; r += kHistoryRecordSize)
                        if (!decodableHistoryRecord(chunk.constData() + r)) return false;
                    left -= n;
                    at += n;
                }
                return true;
            }};
}

OutputKind waveOutput() {
    return {QStringLiteral("a WAVE file"), [](const QString& path) {
                const auto b = readFileStart(path, 12);
                // Twelve bytes are needed: "RIFF" at the start and "WAVE" at offset 8.
                return b && b->size() == 12 && b->startsWith("RIFF") && b->mid(8, 4) == "WAVE";
            }};
}

OutputKind pdfOutput() {
    return {QStringLiteral("a PDF"),
            [](const QString& path) { return startsWith(readFileStart(path, 5), {"%PDF-"}); }};
}

OutputKind pictureOutput() {
    return {QStringLiteral("a picture"), [](const QString& path) {
                return startsWith(readFileStart(path, 8),
                                  {"\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF", "BM", "GIF87a", "GIF89a"});
            }};
}

QString checkOutputFile(const Installation& installation, const OutputFile& output,
                        const QList<GuardedFile>& alsoGuarded) {
    // An empty path means the output is not wanted, so nothing is refused.
    if (output.path.isEmpty()) return {};
    QString error;
    const QString path = resolveOutput(output, &error);
    if (path.isEmpty()) return error;

    const QList<Guarded> guarded = guardedOf(installation, alsoGuarded);
    for (const Guarded& g : guarded) {
        if (g.folder && inside(path, g.resolved))
            return refusal(output, QStringLiteral("it is in the installation's folder %1, which no output "
                                                  "writes into")
                                       .arg(g.shown));
        // The file itself, or the temporary file written beside it on the way.
        if (!g.folder && (path == g.resolved || path + QStringLiteral(".tmp") == g.resolved))
            return refusal(
                output,
                QStringLiteral("it is %1 of the installation, which no output replaces").arg(g.shown));
    }
    const auto st = statOf(path);
    if (!st) return {}; // a new file in a folder that exists
    // Only an existing file reaches the identity, kind and content checks, in that order.
    if (const auto same = guardedIdentity(*st, guarded))
        return refusal(
            output, QStringLiteral("it is the same file as %1 of the installation, which no output replaces")
                        .arg(*same));
    if (!S_ISREG(st->st_mode)) return refusal(output, QStringLiteral("it is not a regular file"));
    // An empty existing file is replaced without testing its content.
    if (st->st_size > 0 && !output.kind.holds(path))
        return refusal(
            output,
            QStringLiteral("the file exists and is not %1, so it is not replaced").arg(output.kind.name));
    return {};
}

QString checkOutputFiles(const Installation& installation, const QList<OutputFile>& outputs,
                         const QList<GuardedFile>& alsoGuarded) {
    // Each output is checked alone first, and the first refusal is returned.
    for (const OutputFile& o : outputs)
        if (QString error = checkOutputFile(installation, o, alsoGuarded); !error.isEmpty()) return error;
    // Then every pair is compared, skipping outputs that are not wanted. Resolution errors are
    // ignored because each path already passed alone. Files that do not exist yet have no stat, so
    // only equal resolved paths catch them.
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        for (qsizetype j = i + 1; j < outputs.size(); ++j) {
            const OutputFile &a = outputs[i], &b = outputs[j];
            if (a.path.isEmpty() || b.path.isEmpty()) continue;
            QString unused;
            const QString pa = resolveOutput(a, &unused), pb = resolveOutput(b, &unused);
            const auto sa = statOf(pa), sb = statOf(pb);
            if (pa == pb || (sa && sb && sameFile(*sa, *sb)))
                return QStringLiteral("%1 %2 and %3 %4 are the same file; give each output a file of its own")
                    .arg(a.option, a.path, b.option, b.path);
        }
    }
    return {};
}

} // namespace veltra
