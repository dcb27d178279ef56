/*
 * Runs the print command from a script. It checks the date, the program kind and the options, then
 * writes the day's list lines into print.tmp. It gathers the library's whole titles for the day's
 * tracks and hands everything to printProgram, with CommandQuestions answering its questions on
 * the error stream. print.tmp has to be written before printProgram runs, because printProgram
 * reads the work file back from disk rather than taking the lines.
 */
#include "playout/print/printcommand.h"

#include "common/ini.h"
#include "common/library.h"
#include "common/recordfile.h"
#include "playout/engine/settings.h"
#include "playout/print/programprint.h"

#include <QDir>
#include <QFileInfo>

namespace veltra::print {

namespace {

// Answers printProgram's questions without a user. For the no-printer case it returns an empty
// file name, so printProgram stops with zero pages. Errors and notices go to err with the
// command's prefix.
class CommandQuestions : public PrintQuestions {
  public:
    explicit CommandQuestions(QTextStream& err) : m_err(err) {}
    QString pdfFileForNoPrinter(const QString&) override {
        m_err << "veltra-program print: no printer is installed; give --pdf FILE" << Qt::endl;
        return {};
    }
    void error(const QString& text) override { m_err << "veltra-program print: " << text << Qt::endl; }
    void notice(const QString& text) override { m_err << "veltra-program print: " << text << Qt::endl; }

  private:
    QTextStream& m_err;
};

// Takes the logo path from radio.ini's playout settings, and falls back to images/kvr.bmp in the
// folder when the ini throws IniError. A relative setting is resolved against the absolute folder:
// folder "st" under /home/x with logo "images/a.bmp" gives /home/x/st/images/a.bmp.
QString logoPath(const QString& given) {
    // Absolute, so that the default picture (the folder's images/kvr.bmp) of a folder given relative is
    // not made relative to that folder a second time.
    const QString folder = QDir(given).absolutePath();
    QString path;
    try {
        path = engine::readPlayoutSettings(IniFile(folder + QStringLiteral("/radio.ini")), folder).logo;
    } catch (const IniError&) {
        path = folder + QStringLiteral("/images/kvr.bmp");
    }
    return QFileInfo(path).isRelative() ? QDir(folder).filePath(path) : path;
}

} // namespace

int runPrintCommand(const QStringList& rawArgs, const QString& folder, QTextStream& out, QTextStream& err) {
    QStringList args = rawArgs;
    // Accepts the arguments with or without the sub-command word, so args[0] is the date either
    // way.
    if (!args.isEmpty() && args.first() == QStringLiteral("print")) args.removeFirst();
    // Prints the reason and the usage line and yields 2, the wrong-arguments status.
    auto usage = [&](const QString& why) {
        err << "veltra-program print: " << why << Qt::endl
            << "usage: print YYYY-MM-DD mus|spt [--pdf FILE] [--from YYYY-MM-DD [--to YYYY-MM-DD]] "
               "[--comment]"
            << Qt::endl;
        return 2;
    };
    if (args.size() < 2) return usage(QStringLiteral("a date and mus or spt are needed"));
    const QDate date = QDate::fromString(args[0], Qt::ISODate);
    if (!date.isValid()) return usage(QStringLiteral("\"%1\" is no date (YYYY-MM-DD)").arg(args[0]));
    if (args[1] != QStringLiteral("mus") && args[1] != QStringLiteral("spt"))
        return usage(QStringLiteral("the program is mus or spt"));
    // Only mus and spt pass the check above, so anything that is not mus is the commercials
    // program.
    const DayKind kind = args[1] == QStringLiteral("mus") ? DayKind::Music : DayKind::Commercials;

    PrintOptions options;
    QString pdf;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& a = args[i];
        // Consumes the next argument by advancing the shared index i. Past the end, args.value
        // gives an empty string, which is an invalid date, so a trailing --from or --to is a usage
        // error.
        auto dateAfter = [&](QDate& into) {
            into = QDate::fromString(args.value(++i), Qt::ISODate);
            return into.isValid();
        };
        if (a == QStringLiteral("--pdf")) {
            // The ++i also steps the loop past the file name.
            pdf = args.value(++i);
            if (pdf.isEmpty()) return usage(QStringLiteral("--pdf takes a file"));
        } else if (a == QStringLiteral("--from")) {
            if (!dateAfter(options.from)) return usage(QStringLiteral("--from takes YYYY-MM-DD"));
            // --to is accepted alone, but buildProgramPages uses it in the title only together
            // with --from.
            options.fromChecked = true;
        } else if (a == QStringLiteral("--to")) {
            if (!dateAfter(options.to)) return usage(QStringLiteral("--to takes YYYY-MM-DD"));
            options.toChecked = true;
        } else if (a == QStringLiteral("--comment")) {
            options.commentChecked = true;
        } else {
            return usage(QStringLiteral("unknown argument \"%1\"").arg(a));
        }
    }

    const Installation installation = Installation::open(folder);
    // A missing or unreadable logo.tmp gives an empty comment. printProgram writes options.comment
    // back to logo.tmp, so loading it here keeps the stored comment from being replaced by
    // nothing.
    options.comment = loadComment(installation).value_or(QStringList());
    const std::optional<DayFile> day = readDayFile(installation.dayFilePath(date, kind));
    // A missing day file yields no records. print.tmp then holds only its two head lines, and the
    // print is one page without rows.
    const QList<ScheduleRecord> records = day ? day->records : QList<ScheduleRecord>();
    // The whole titles and names of the program's tracks, in one read of the library.
    WholeTexts whole;
    if (!records.isEmpty()) {
        try {
            // The keys are gathered first so that the library is read once for the whole program,
            // not once per record.
            std::vector<qint32> keys;
            for (const ScheduleRecord& r : records)
                keys.push_back(r.key);
            LibraryDatabase library(LibraryLocation::forInstallation(folder),
                                    LibraryDatabase::Access::ReadOnly);
            whole = wholeTextsOf(records, library.rowsOfKeys(keys));
        } catch (const LibraryError& e) {
            err << "veltra-program print: the library cannot be read (" << QString::fromUtf8(e.what())
                << "); the program's lines are printed as they are" << Qt::endl;
        }
    }
    try {
        // A write failure of print.tmp ends the run with status 1 before anything is printed.
        writePrintTmp(installation, kind, date, programListLines(records, kind));
    } catch (const RecordFileError& e) {
        err << "veltra-program print: " << QString::fromLocal8Bit(e.what()) << Qt::endl;
        return 1;
    }
    CommandQuestions questions(err);
    // The empty printer name lets printProgram take the system default. With no --pdf and no
    // default printer, CommandQuestions declines and zero pages come back.
    const PrintOutcome outcome =
        printProgram(installation, options, logoPath(folder), questions, {QString(), pdf}, whole);
    // buildProgramPages always yields at least one page, so zero pages can only mean nothing was
    // printed or written.
    if (outcome.pages == 0) return 1;
    if (!outcome.pdf.isEmpty())
        out << QStringLiteral("Wrote %1 page(s) to %2").arg(outcome.pages).arg(outcome.pdf) << Qt::endl;
    else
        out << QStringLiteral("Sent %1 page(s) to the printer %2").arg(outcome.pages).arg(outcome.printer)
            << Qt::endl;
    return 0;
}

} // namespace veltra::print
