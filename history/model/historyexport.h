// The export of a date's history as a text file: its name, its lines, and the folder it goes to.
//
// The file: "Printed: " and today's date, the title with " THAT EXECUTED AT " and the date, an empty
// line, then the row lines of the viewer's list; lines end with CR LF, text in Windows-1253. Its name is
// the date in the installation's short date format with every "/" replaced by "-", plus ".txt".
//
// The export folder is the first removable medium that is mounted and writable; without one, the folder
// the operator picked before, kept in radio.ini (section "History", key "export folder"). The viewer
// lets the operator pick another of them, or a new folder, which is then remembered.
//
// Thread: any; the functions that touch files are for one thread at a time.
#pragma once

#include "common/outputfile.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltra::hist {

QString exportFileName(const QDate& date, const QString& shortDateFormat);

// The whole file: the three head lines and the rows, as written.
QByteArray exportFileBytes(const QString& title, const QDate& date, const QDate& today,
                           const QString& shortDateFormat, const QStringList& rows);

// The export file as an output of the command line: an existing file is replaced only when it is an
// export file already (its three head lines, ended by CR LF).
OutputKind exportOutput();

// A mounted file system, as the export folder choice sees it.
struct Volume {
    QString rootPath;
    bool removable = false;
    bool ready = true;
    bool readOnly = false;
};

// Whether the system marks the disc that holds `device` (a block device such as /dev/sdb1, as
// QStorageInfo::device() gives it) as removable: its /sys/block/<disc>/removable flag is 1, or the disc
// is attached through USB (a stick or a portable disc that does not call itself removable; the hint the
// desktop's disk service takes too). Where it is mounted plays no part: an internal data disc mounted
// under /media is not removable. `sysRoot` is the sysfs folder ("/sys"; a folder of the test's own in
// tests).
bool removableDevice(const QString& device, const QString& sysRoot = QStringLiteral("/sys"));

// The mounted file systems in mount order, each marked removable as removableDevice() says.
QList<Volume> mountedVolumes(const QString& sysRoot = QStringLiteral("/sys"));

// The first ready, writable removable volume; otherwise the remembered folder when it still exists;
// otherwise nothing (the operator is asked).
std::optional<QString> chooseExportFolder(const QList<Volume>& volumes, const QString& remembered);

// Every folder the export can go to, as the viewer offers them: the ready, writable removable volumes in
// mount order, then the remembered folder when it still exists. The first is chooseExportFolder()'s.
QStringList exportFolders(const QList<Volume>& volumes, const QString& remembered);

// The remembered folder in radio.ini at `iniPath`; empty when there is none or the file is unreadable.
QString rememberedExportFolder(const QString& iniPath);
// Remembers the folder; throws IniError when radio.ini cannot be written.
void rememberExportFolder(const QString& iniPath, const QString& folder);

// Writes the file into `folder`, replacing one of the same name atomically; returns its path. Throws
// RecordFileError with the system's reason when it cannot be written.
QString writeExportFile(const QString& folder, const QString& name, const QByteArray& bytes);

} // namespace veltra::hist
