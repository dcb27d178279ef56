/*
 * Carries out the history program's commands that need no window: a check of the output path, then
 * either the PDF report or the export file. runWithoutWindow takes rows from the session, with
 * loudness figures read from the library when asked. It turns them into export bytes and writes
 * them either to the --out path or to a file named for the date in the chosen export folder. Each
 * run ends with one line: the absolute path on stdout on success, or a reason on stderr, with exit
 * code 0, 1 or 2.
 */
#include "history/cli.h"

#include "common/library.h"
#include "common/outputfile.h"
#include "common/recordfile.h"
#include "history/print/printhistory.h"

#include <QDir>
#include <cstdio>

namespace veltra::hist {

namespace {
void say(FILE* to, const QString& text) {
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}
} // namespace

// Maps each mode that writes a file to the option name shown in messages and the kind of file it
// may replace; Window and Help write nothing, so the empty string lets them through.
QString checkCommandOutput(const Installation& installation, const CommandLine& command) {
    switch (command.mode) {
    case CommandLine::Mode::Export:
        return checkOutputFile(installation, {QStringLiteral("--out"), command.out, exportOutput()});
    case CommandLine::Mode::Pdf:
        return checkOutputFile(installation, {QStringLiteral("--out"), command.out, pdfOutput()});
    case CommandLine::Mode::Screenshot:
        return checkOutputFile(installation, {QStringLiteral("--screenshot"), command.out, pictureOutput()});
    default:
        return {};
    }
}

int runWithoutWindow(HistorySession& session, const CommandLine& command, const QDate& today) {
    const KindSelection selection = KindSelection::of(command.kinds);
    // The PDF path returns before any rows or export bytes are built; an empty page list means the
    // date has no entry of the selected kinds, and the run exits 1 without creating a file.
    if (command.mode == CommandLine::Mode::Pdf) {
        const QList<ReportPage> pages = session.report(command.date, selection, today);
        if (pages.isEmpty()) {
            say(stderr, QStringLiteral("history: nothing to print for %1: no entries of the chosen kinds")
                            .arg(command.date.toString(Qt::ISODate)));
            return 1;
        }
        const QString error = Tprintt::writePdf(command.out, pages);
        if (!error.isEmpty()) {
            say(stderr, QStringLiteral("history: %1").arg(error));
            return 1;
        }
        say(stdout, QDir(command.out).absolutePath());
        return 0;
    }

    QStringList rows;
    if (command.loudness) {
        // The measurements the recorder keeps in the library, read without changing it.
        try {
            LibraryDatabase library(session.installation().folder(), LibraryDatabase::Access::ReadOnly);
            // The callback gets the keys of the listed plays and returns only the integrated
            // figure for each key the library answers for; a key it returns nothing for stays
            // absent from the map.
            rows = session.rowsWithLoudness(command.date, selection, [&](const std::vector<qint32>& keys) {
                std::unordered_map<qint32, double> lufs;
                for (const auto& [key, m] : library.loudnessOfKeys(keys))
                    lufs.emplace(key, m.figures.integrated);
                return lufs;
            });
        } catch (const LibraryError& e) {
            say(stderr, QStringLiteral("history: the loudness cannot be read from the library: %1")
                            .arg(QString::fromLocal8Bit(e.what())));
            return 1;
        }
    } else {
        rows = session.rows(command.date, selection);
    }
    // The bytes are built before the destination is known, so the same content goes to --out or to
    // the export folder.
    const QByteArray bytes = session.exportBytes(rows, command.date, selection, today);
    QString path = command.out;
    try {
        if (path.isEmpty()) {
            const auto folder =
                chooseExportFolder(mountedVolumes(), rememberedExportFolder(session.iniPath()));
            if (!folder) {
                say(stderr,
                    QStringLiteral("history: no export folder: no removable medium is mounted and none "
                                   "was chosen in the viewer; give --out FILE"));
                return 1;
            }
            const QString file = QDir(*folder).filePath(session.exportName(command.date));
            // This check happens here rather than in main because the target name exists only once
            // a folder is chosen; exit 2 marks an existing file that no output replaces, apart
            // from write failures (1).
            const QString refused = checkOutputFile(
                session.installation(), {QStringLiteral("the export file"), file, exportOutput()});
            if (!refused.isEmpty()) {
                say(stderr, QStringLiteral("history: %1").arg(refused));
                return 2;
            }
            // Uses the path writeExportFile returns, so the line printed below names the file
            // actually written.
            path = writeExportFile(*folder, session.exportName(command.date), bytes);
        } else {
            writeFileAtomically(path, bytes);
        }
    } catch (const RecordFileError& e) {
        say(stderr, QStringLiteral("history: %1").arg(QString::fromLocal8Bit(e.what())));
        return 1;
    }
    // absolutePath turns a relative --out into a full path that a calling script can use.
    say(stdout, QDir(path).absolutePath());
    return 0;
}

} // namespace veltra::hist
