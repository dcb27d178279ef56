#include "history/cli.h"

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

int runWithoutWindow(HistorySession& session, const CommandLine& command, const QDate& today) {
    const KindSelection selection = KindSelection::of(command.kinds);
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

    const QByteArray bytes =
        session.exportBytes(session.rows(command.date, selection), command.date, selection, today);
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
            path = writeExportFile(*folder, session.exportName(command.date), bytes);
        } else {
            writeFileAtomically(path, bytes);
        }
    } catch (const RecordFileError& e) {
        say(stderr, QStringLiteral("history: %1").arg(QString::fromLocal8Bit(e.what())));
        return 1;
    }
    say(stdout, QDir(path).absolutePath());
    return 0;
}

} // namespace veltra::hist
