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
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readLine().trimmed();
}

// The kernel's removable flag of the disc that holds a block device such as /dev/sdb1.
bool removableDevice(const QByteArray& device) {
    if (!device.startsWith("/dev/")) return false;
    const QString name =
        QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath().section(QLatin1Char('/'), -1);
    if (name.isEmpty()) return false;
    QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sys.isEmpty()) return false;
    if (QFile::exists(sys + QStringLiteral("/partition"))) sys = QFileInfo(sys).path();
    return firstLine(sys + QStringLiteral("/removable")) == "1";
}
} // namespace

QString exportFileName(const QDate& date, const QString& shortDateFormat) {
    return date.toString(shortDateFormat).replace(QLatin1Char('/'), QLatin1Char('-')) +
           QStringLiteral(".txt");
}

QByteArray exportFileBytes(const QString& title, const QDate& date, const QDate& today,
                           const QString& shortDateFormat, const QStringList& rows) {
    QString text;
    const QString crlf = QStringLiteral("\r\n");
    text += shelp(kTextPrinted) + today.toString(shortDateFormat) + crlf;
    text += title + shelp(kTextExecutedAt) + date.toString(shortDateFormat) + crlf;
    text += crlf;
    for (const QString& row : rows)
        text += row + crlf;
    return toCp1253(text);
}

OutputKind exportOutput() {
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

QList<Volume> mountedVolumes() {
    QList<Volume> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        Volume v;
        v.rootPath = s.rootPath();
        v.ready = s.isReady() && s.isValid();
        v.readOnly = s.isReadOnly();
        v.removable = removableDevice(s.device()) || v.rootPath.startsWith(QStringLiteral("/media/")) ||
                      v.rootPath.startsWith(QStringLiteral("/run/media/"));
        out.append(v);
    }
    return out;
}

std::optional<QString> chooseExportFolder(const QList<Volume>& volumes, const QString& remembered) {
    for (const Volume& v : volumes)
        if (v.removable && v.ready && !v.readOnly) return v.rootPath;
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
    return std::nullopt;
}

QString rememberedExportFolder(const QString& iniPath) {
    try {
        return IniFile(iniPath).readString(kSection, kFolderKey);
    } catch (const IniError&) {
        return {};
    }
}

void rememberExportFolder(const QString& iniPath, const QString& folder) {
    IniFile(iniPath).writeString(kSection, kFolderKey, folder);
}

QString writeExportFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(name);
    // A medium taken out or a folder removed since it was chosen: say so rather than make it anew.
    if (!QFileInfo(folder).isDir())
        throw RecordFileError(QStringLiteral("%1: the folder is not there").arg(folder).toStdString());
    writeFileAtomically(path, bytes);
    return path;
}

} // namespace veltra::hist
