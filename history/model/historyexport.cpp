/*
 * Builds and places the history's export file. exportFileBytes lays out two header lines, a blank
 * line and the rows, each line ending in CRLF, and encodes the text with toCp1253. exportOutput
 * recognises that same header, so only a file of this kind may be replaced. The folder comes first
 * from mounted volumes that removableDevice judges removable, read from a block-device tree under
 * sysRoot, then from the folder remembered under the History section of the ini file.
 * writeExportFile writes into it with writeFileAtomically.
 */
#include "history/model/historyexport.h"

#include "common/codepage.h"
#include "common/ini.h"
#include "common/recordfile.h"
#include "history/model/historytexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace veltra::hist {

namespace {
const QString kSection = QStringLiteral("History");
const QString kFolderKey = QStringLiteral("export folder");

QByteArray firstLine(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty array, which callers treat like any value other
    // than 1.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readLine().trimmed();
}

} // namespace

QString exportFileName(const QDate& date, const QString& shortDateFormat) {
    // A format such as dd/MM/yyyy would put path separators into the name; they become dashes,
    // giving dd-MM-yyyy.txt.
    return date.toString(shortDateFormat).replace(QLatin1Char('/'), QLatin1Char('-')) +
           QStringLiteral(".txt");
}

QByteArray exportFileBytes(const QString& title, const QDate& date, const QDate& today,
                           const QString& shortDateFormat, const QStringList& rows) {
    QString text;
    const QString crlf = QStringLiteral("\r\n");
    // The first two lines carry the fixed texts that exportOutput looks for, so these lines and
    // that test must change together.
    text += shelp(kTextPrinted) + today.toString(shortDateFormat) + crlf;
    text += title + shelp(kTextExecutedAt) + date.toString(shortDateFormat) + crlf;
    text += crlf;
    for (const QString& row : rows)
        text += row + crlf;
    return toCp1253(text);
}

OutputKind exportOutput() {
    // Only the first 4096 bytes are read. The test needs at least three newlines, the first three
    // lines ending in CR, the first starting with the printed text, the second containing the
    // executed-at text and the third empty. A file that cannot be read counts as no export.
    return {QStringLiteral("an export file of the history"), [](const QString& path) {
                const auto head = readFileStart(path, 4096);
                if (!head) return false;
                const QList<QByteArray> lines = head->split('\n');
                if (lines.size() < 4) return false;
                for (int i = 0; i < 3; ++i)
                    if (!lines[i].endsWith('\r')) return false;
                return lines[0].startsWith(toCp1253(shelp(kTextPrinted))) &&
                       lines[1].contains(toCp1253(shelp(kTextExecutedAt))) && lines[2] == "\r";
            }};
}

bool removableDevice(const QString& device, const QString& sysRoot) {
    if (!device.startsWith(QStringLiteral("/dev/"))) return false; // tmpfs, network shares, overlays
    // A link such as /dev/disk/by-label/STICK leads to the device itself.
    QString path = QFileInfo(device).canonicalFilePath();
    if (path.isEmpty()) path = device;
    const QString name = path.section(QLatin1Char('/'), -1);
    if (name.isEmpty()) return false;
    // The disc: /sys/block/<name> itself, or the disc that has <name> as one of its partitions.
    const QDir block(sysRoot + QStringLiteral("/block"));
    QString disc;
    // For /dev/sdb1 the name sdb1 is not a disc under block, so every disc is searched for an sdb1
    // entry holding a partition file, which gives sdb.
    if (QFileInfo::exists(block.filePath(name))) {
        disc = name;
    } else {
        for (const QString& d : block.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(
                    block.filePath(d + QLatin1Char('/') + name + QStringLiteral("/partition")))) {
                disc = d;
                break;
            }
    }
    if (disc.isEmpty()) return false;
    // A removable flag of 1 is enough; otherwise the disc's resolved device path must pass through
    // a /usb component.
    if (firstLine(block.filePath(disc + QStringLiteral("/removable"))) == "1") return true;
    // The disc's place among the devices: under a USB port for a disc attached through USB.
    const QString root = QFileInfo(sysRoot).canonicalFilePath();
    QString place = QFileInfo(block.filePath(disc)).canonicalFilePath();
    // sysRoot is cut off first, so a sysRoot whose own path contains /usb cannot make every disc
    // count as removable.
    if (!root.isEmpty() && place.startsWith(root)) place = place.mid(root.size());
    return place.contains(QStringLiteral("/usb"));
}

QList<Volume> mountedVolumes(const QString& sysRoot) {
    QList<Volume> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        Volume v;
        v.rootPath = s.rootPath();
        // Volumes that are not ready or not valid are kept but flagged, so exportFolders leaves
        // them out.
        v.ready = s.isReady() && s.isValid();
        v.readOnly = s.isReadOnly();
        v.removable = removableDevice(QString::fromLocal8Bit(s.device()), sysRoot);
        out.append(v);
    }
    return out;
}

std::optional<QString> chooseExportFolder(const QList<Volume>& volumes, const QString& remembered) {
    const QStringList folders = exportFolders(volumes, remembered);
    if (folders.isEmpty()) return std::nullopt;
    return folders.first();
}

// Removable, ready and writable volumes come first, in mount order and without duplicates; the
// remembered folder follows only if it is still a directory and not already listed, so a mounted
// removable medium wins over it.
QStringList exportFolders(const QList<Volume>& volumes, const QString& remembered) {
    QStringList out;
    for (const Volume& v : volumes)
        if (v.removable && v.ready && !v.readOnly && !out.contains(v.rootPath)) out.append(v.rootPath);
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir() && !out.contains(remembered))
        out.append(remembered);
    return out;
}

QString rememberedExportFolder(const QString& iniPath) {
    try {
        return IniFile(iniPath).readString(kSection, kFolderKey);
    } catch (const IniError&) {
        return {};
    }
}

void rememberExportFolder(const QString& iniPath, const QString& folder) {
    // Unlike reading, a failure of IniFile here goes on to the caller.
    IniFile(iniPath).writeString(kSection, kFolderKey, folder);
}

QString writeExportFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(name);
    // A medium taken out or a folder removed since it was chosen: say so rather than make it anew.
    if (!QFileInfo(folder).isDir())
        throw RecordFileError(QStringLiteral("%1: the folder is not there").arg(folder).toStdString());
    // Replaces any file of that name; runWithoutWindow checks it against exportOutput before
    // calling this.
    writeFileAtomically(path, bytes);
    return path;
}

} // namespace veltra::hist
