// A real day program of several pages (Greek text included) printed to PDF: page count and A4 size
// (pdfinfo), the texts of the pages (pdftotext), pictures of the pages beside the test binary
// (pdftoppm) for a look; the failures that print nothing; `veltra-program print`.
#include "common/ini.h"
#include "common/library.h"
#include "common/text.h"
#include "playout/print/printcommand.h"
#include "playout/print/programprint.h"
#include "support/tempdir.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::print;
using veltra::test::TempFolder;

namespace {

// The day of every program here; in dd/MM/yyyy it prints as 05/03/2026 and gives the suggested
// file name 05S03S2026 in the no-printer case.
const QDate kDay(2026, 3, 5);

// Runs a tool, waits up to 30 seconds and returns its standard output as UTF-8; a tool that fails
// or hangs fails the check and the output read so far is returned.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the number after Pages: in pdfinfo's report; -1 when no such line comes, as for a file
// that was never written.
int pdfPages(const QString& pdf) {
    for (const QString& line : run(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.section(QLatin1Char(':'), 1).trimmed().toInt();
    return -1;
}

// The text after Page size:, such as 595 x 842 pts (A4); empty when pdfinfo reports none.
QString pdfSize(const QString& pdf) {
    for (const QString& line : run(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Page size:"))) return line.section(QLatin1Char(':'), 1).trimmed();
    return {};
}

// -f and -l set to the same number limit pdftotext to that one page, with -layout keeping each row
// on one line.
QString pageText(const QString& pdf, int page) {
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                QString::number(page), pdf, QStringLiteral("-")});
}

// A throwaway installation using dd/MM/yyyy; dir is declared before inst so inst's initializer can
// use dir.path().
struct Station {
    TempFolder dir;
    Installation inst{dir.path(), QStringLiteral("dd/MM/yyyy")};

    Station() {
        QDir().mkpath(dir.file(QStringLiteral("images")));
        QImage logo(520, 180, QImage::Format_RGB32);
        logo.fill(QColor(20, 60, 140));
        QPainter p(&logo);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 60, QFont::Bold));
        p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("KVR 99,5"));
        p.end();
        // Saved as BMP at images/kvr.bmp, the relative path a radio.ini entry names in the
        // argument test.
        logo.save(logoPath(), "BMP");
    }
    QString logoPath() const { return dir.file(QStringLiteral("images/kvr.bmp")); }

    // A music program of `count` tracks over five zones, Greek and long texts among them.
    void program(int count) const {
        QList<ScheduleRecord> records;
        for (int i = 0; i < count; ++i) {
            ScheduleRecord r;
            r.key = i + 1;
            // Zones cycle through 8:00 to 12:00, one track to each in turn, so 130 tracks make
            // five zones and track 130 (i = 129) falls in 12:00; lengths run 180 s upwards and
            // next alternates 0 and 1.
            r.zone = (8 + i % 5) / 24.0;
            r.start = 0;
            r.end = (180 + i) * 1000;
            r.next = quint8(i % 2);
            const QString title = i % 3 == 0 ? QStringLiteral("Σαν σήμερα %1").arg(i + 1)
                                             : QStringLiteral("A rather long song title %1").arg(i + 1);
            // Γιάννης Παπαδόπουλος is 20 characters, two more than the 18 a list line keeps, so
            // pages show Γιάννης Παπαδόπουλ.
            const QString artist =
                i % 2 ? QStringLiteral("Γιάννης Παπαδόπουλος") : QStringLiteral("The Band");
            r.line = displayLine(title, artist, i % 4 ? QStringLiteral("Λαϊκά") : QStringLiteral("Rock"));
            r.file = QStringLiteral("/music/%1.wav").arg(i);
            records.append(r);
        }
        // Written as the installation's music day file for kDay, which the print command with the
        // date and mus reads.
        writeDayFile(inst.dayFilePath(kDay, DayKind::Music), records);
    }
};

// Records every suggested PDF name in asked and answers with the file given at construction; the
// default empty answer makes printing give up with no pages, as the no-printer test shows.
class Answers : public PrintQuestions {
  public:
    explicit Answers(QString pdf = {}) : m_pdf(std::move(pdf)) {}
    QString pdfFileForNoPrinter(const QString& suggested) override {
        asked.append(suggested);
        return m_pdf;
    }
    void error(const QString& text) override { errors.append(text); }
    void notice(const QString& text) override { notices.append(text); }
    QStringList asked, errors, notices;

  private:
    QString m_pdf;
};

// Runs the print command in-process against the station's folder; standard output is dropped,
// standard error goes to err when asked for, and the exit code is returned.
int printCommand(const Station& s, const QStringList& args, QString* err = nullptr) {
    QString out, e;
    QTextStream o(&out), es(&e);
    const int code = runPrintCommand(args, s.dir.path(), o, es);
    if (err) *err = e;
    return code;
}

} // namespace

TEST(ProgramPdf, ARealProgramOfSeveralPages) {
    Station s;
    s.program(130); // 130 tracks and 5 rule rows: 135 rows, three pages
    const QString pdf = s.dir.file(QStringLiteral("program.pdf"));
    // The leading print word is optional: other calls below give the date first.
    ASSERT_EQ(printCommand(s, {QStringLiteral("print"), kDay.toString(Qt::ISODate), QStringLiteral("mus"),
                               QStringLiteral("--pdf"), pdf}),
              0);
    // Pages of 60 rows: 60, 60 and 15.
    EXPECT_EQ(pdfPages(pdf), 3);
    EXPECT_EQ(pdfSize(pdf), QStringLiteral("595 x 842 pts (A4)"));
    const QString first = pageText(pdf, 1), last = pageText(pdf, 3);
    EXPECT_TRUE(first.contains(QStringLiteral("PROGRAM MUSIC (05/03/2026)"))) << first.toStdString();
    for (const char* heading : {"Α/Α", "Ζώνη", "Τίτλος", "Καλλιτέχνης/Πελάτης", "Είδος"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(heading))) << heading;
    EXPECT_TRUE(first.contains(QStringLiteral("Σαν σήμερα 1 "))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Γιάννης Παπαδόπουλ "))); // cut to 18 characters
    EXPECT_TRUE(first.contains(QStringLiteral("Σελίδα 1")));
    EXPECT_TRUE(first.contains(kFooterText));
    EXPECT_TRUE(last.contains(QStringLiteral("Σελίδα 3")));
    // The last row is track 130 (rule rows have no number).
    EXPECT_TRUE(last.contains(QRegularExpression(QStringLiteral("\\b130\\s+12:00")))) << last.toStdString();
    // Pictures to look at.
    const QString pictures = QStringLiteral(VELTRA_TEST_BIN "/tests/print/program-page");
    // pdftoppm at 100 dpi writes program-page-1.png onwards, one picture per page.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"), pdf, pictures});
    EXPECT_TRUE(QFile::exists(pictures + QStringLiteral("-1.png")));
}

TEST(ProgramPdf, TheCommentUnderTheLogoWhenChecked) {
    Station s;
    s.program(3);
    // print.tmp is built from the day file the way the editor lists it, so printProgram prints
    // that list.
    writePrintTmp(
        s.inst, DayKind::Music, kDay,
        programListLines(readDayFile(s.inst.dayFilePath(kDay, DayKind::Music))->records, DayKind::Music));
    for (bool checked : {true, false}) {
        PrintOptions o;
        o.commentChecked = checked;
        o.comment = {QStringLiteral("Ραδιόφωνο Κέρκυρας"), QStringLiteral("Tel 26610 12345")};
        const QString pdf = s.dir.file(QStringLiteral("c.pdf"));
        Answers answers;
        // The target names no printer and a PDF file, so the pages go to that file without the
        // no-printer question.
        const PrintOutcome out = printProgram(s.inst, o, s.logoPath(), answers, {QString(), pdf});
        EXPECT_EQ(out.pages, 1);
        // The comment appears on the page only when its box is checked.
        EXPECT_EQ(pageText(pdf, 1).contains(QStringLiteral("Ραδιόφωνο Κέρκυρας")), checked);
        if (checked)
            run(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"),
                 QStringLiteral("-singlefile"), QStringLiteral("-H"), QStringLiteral("400"), pdf,
                 QStringLiteral(VELTRA_TEST_BIN "/tests/print/program-comment")});
        // The comment is kept in logo.tmp at every print.
        EXPECT_EQ(*loadComment(s.inst), o.comment);
    }
}

TEST(ProgramPdf, FailuresPrintNothing) {
    Station s;
    s.program(3);
    const QString pdf = s.dir.file(QStringLiteral("f.pdf"));
    {
        // Without print.tmp nothing is printed: no pages, one error naming the file, and no PDF,
        // as checked after this block.
        Answers answers; // no print.tmp yet
        EXPECT_EQ(printProgram(s.inst, {}, s.logoPath(), answers, {QString(), pdf}).pages, 0);
        ASSERT_EQ(answers.errors.size(), 1);
        EXPECT_TRUE(answers.errors[0].contains(QStringLiteral("print.tmp")));
    }
    // An empty list still writes the title and day lines.
    writePrintTmp(s.inst, DayKind::Music, kDay, {});
    EXPECT_FALSE(QFile::exists(pdf));
    {
        // An empty program prints one page with its head.
        Answers answers;
        EXPECT_EQ(printProgram(s.inst, {}, s.logoPath(), answers, {QString(), pdf}).pages, 1);
        EXPECT_EQ(pdfPages(pdf), 1);
    }
}

// A logo that cannot be loaded leaves printing going: the pages without the logo, and a notice that
// names the file (from the dialog's printing and from the command line).
TEST(ProgramPdf, WithoutALogoThePagesArePrintedAndTheNoticeSaysSo) {
    Station s;
    s.program(3);
    // A file whose bytes are no picture, for the second case.
    test::writeAll(s.dir.file(QStringLiteral("images/garbage.bmp")), QByteArray("no picture at all"));
    const struct {
        const char* name;
        QString logo;
    } cases[] = {
        {"missing", s.dir.file(QStringLiteral("images/none.bmp"))},
        {"no picture", s.dir.file(QStringLiteral("images/garbage.bmp"))},
        {"a folder", s.dir.file(QStringLiteral("images"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePrintTmp(s.inst, DayKind::Music, kDay, {});
        const QString pdf = s.dir.file(QStringLiteral("nologo.pdf"));
        // Removed so the page count comes from this case's file.
        QFile::remove(pdf);
        Answers answers;
        EXPECT_EQ(printProgram(s.inst, {}, c.logo, answers, {QString(), pdf}).pages, 1);
        // A bad logo is reported once as a notice naming the path; errors stay empty and the one
        // page is printed.
        EXPECT_TRUE(answers.errors.isEmpty()) << answers.errors.join(u'\n').toStdString();
        ASSERT_EQ(answers.notices.size(), 1);
        EXPECT_TRUE(answers.notices[0].contains(c.logo)) << answers.notices[0].toStdString();
        EXPECT_TRUE(answers.notices[0].contains(QStringLiteral("printed without it")));
        EXPECT_EQ(pdfPages(pdf), 1);
    }
    // The command takes its logo path from radio.ini, relative to the installation; the notice
    // goes to standard error while the exit code stays 0.
    IniFile(s.dir.file(QStringLiteral("radio.ini")))
        .writeString(QStringLiteral("Bitmaps"), QStringLiteral("logo"), QStringLiteral("images/none.bmp"));
    const QString pdf = s.dir.file(QStringLiteral("command.pdf"));
    QString err;
    EXPECT_EQ(printCommand(s, {kDay.toString(Qt::ISODate), QStringLiteral("mus"), QStringLiteral("--pdf"), pdf},
                           &err),
              0);
    EXPECT_TRUE(err.contains(QStringLiteral("printed without it"))) << err.toStdString();
    EXPECT_EQ(pdfPages(pdf), 1);
}

TEST(ProgramPdf, NoPrinterAsksForAPdfFile) {
    if (!defaultPrinterName().isEmpty()) GTEST_SKIP() << "this machine has a printer";
    Station s;
    s.program(3);
    writePrintTmp(s.inst, DayKind::Commercials, kDay, {});
    const QString pdf = s.dir.file(QStringLiteral("asked.pdf"));
    Answers cancel;
    // No target and no printer: printProgram asks for a PDF file, and an empty answer prints
    // nothing.
    EXPECT_EQ(printProgram(s.inst, {}, s.logoPath(), cancel).pages, 0);
    // The suggested name is the title and day with spaces as underscores and each slash as S:
    // PROGRAM COMMERCIALS and 05/03/2026 give PROGRAM_COMMERCIALS_05S03S2026.pdf.
    EXPECT_EQ(cancel.asked, QStringList{QStringLiteral("PROGRAM_COMMERCIALS_05S03S2026.pdf")});
    Answers yes(pdf);
    // Given a file, the outcome's pdf names the file written.
    EXPECT_EQ(printProgram(s.inst, {}, s.logoPath(), yes).pdf, pdf);
    EXPECT_EQ(pdfPages(pdf), 1);
    // From a script: no printer and no --pdf prints nothing.
    QString err;
    // The command cannot ask, so with no printer and no --pdf it ends with exit code 1.
    EXPECT_EQ(printCommand(s, {kDay.toString(Qt::ISODate), QStringLiteral("spt")}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("no printer"))) << err.toStdString();
}

TEST(ProgramPdf, CommandArguments) {
    Station s;
    s.program(3);
    IniFile(s.dir.file(QStringLiteral("radio.ini")))
        .writeString(QStringLiteral("Bitmaps"), QStringLiteral("logo"), QStringLiteral("images/kvr.bmp"));
    const QString pdf = s.dir.file(QStringLiteral("range.pdf"));
    // --from and --to take ISO dates and set the title's range as the dialog's From and To boxes
    // do.
    EXPECT_EQ(printCommand(s, {kDay.toString(Qt::ISODate), QStringLiteral("mus"), QStringLiteral("--pdf"),
                               pdf, QStringLiteral("--from"), QStringLiteral("2026-03-01"),
                               QStringLiteral("--to"), QStringLiteral("2026-03-31")}),
              0);
    EXPECT_TRUE(pageText(pdf, 1).contains(QStringLiteral("PROGRAM MUSIC (01/03/2026 - 31/03/2026)")));
    struct Case {
        QStringList args;
        const char* says;
    };
    // Each argument fault exits with 2 and says why: no arguments, 30 February, a kind other than
    // mus or spt, --pdf with no file after it, --from with no date, and an unknown option.
    const Case cases[] = {
        {{}, "a date and mus or spt"},
        {{QStringLiteral("2026-02-30"), QStringLiteral("mus")}, "is no date"},
        {{QStringLiteral("2026-02-03"), QStringLiteral("jin")}, "mus or spt"},
        {{QStringLiteral("2026-02-03"), QStringLiteral("mus"), QStringLiteral("--pdf")},
         "--pdf takes a file"},
        {{QStringLiteral("2026-02-03"), QStringLiteral("mus"), QStringLiteral("--from"), QStringLiteral("x")},
         "--from takes"},
        {{QStringLiteral("2026-02-03"), QStringLiteral("mus"), QStringLiteral("--what")}, "unknown argument"},
    };
    for (const Case& c : cases) {
        QString err;
        EXPECT_EQ(printCommand(s, c.args, &err), 2) << c.says;
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
    }
}

// A commercials program whose customers' names are longer than the 18 characters a program line holds:
// the page prints the library's whole name (Greek and Latin, 30 characters) read in one query; a name of
// exactly 18 characters, a track deleted from the library since and a customer renamed since print the
// line's own text.
TEST(ProgramPdf, TheCustomersWholeNamesFromTheLibrary) {
    Station s;
    struct Case {
        QString title, customer;
        bool gone = false;
        QString renamed = {};
        QString printed; // in the artist/customer column
    };
    // Both names fill kArtistSize characters, far past the 18 a list line keeps.
    const QString greek = QStringLiteral("ΑΦΟΙ ΠΑΠΑΔΟΠΟΥΛΟΙ ΑΡΤΟΠΟΙΙΑ ΑΕ");
    const QString latin = QStringLiteral("Papadopoulos Brothers Bakery S");
    ASSERT_EQ(greek.size(), kArtistSize);
    ASSERT_EQ(latin.size(), kArtistSize);
    // The eighteen-character name fits the line whole; the deleted and renamed spots print their
    // lines' cuts, Σούπερ Μάρκετ Η Γε and Old Name Of A Cust, since the first has no library row
    // and the second's new name does not begin with its cut.
    const Case cases[] = {
        {QStringLiteral("Ψωμί κάθε πρωί"), greek, false, {}, greek},
        {QStringLiteral("Fresh bread"), latin, false, {}, latin},
        {QStringLiteral("Eighteen"),
         QStringLiteral("Exactly Eighteen C"),
         false,
         {},
         QStringLiteral("Exactly Eighteen C")},
        {QStringLiteral("Gone spot"),
         QStringLiteral("Σούπερ Μάρκετ Η Γειτονιά"),
         true,
         {},
         QStringLiteral("Σούπερ Μάρκετ Η Γε")},
        {QStringLiteral("Renamed spot"), QStringLiteral("Old Name Of A Customer Ltd"), false,
         QStringLiteral("New Name Altogether"), QStringLiteral("Old Name Of A Cust")},
    };
    QList<ScheduleRecord> records;
    {
        // The block ends the library's lifetime before the command reads it.
        LibraryDatabase db(LibraryLocation::forInstallation(s.dir.path()));
        int minute = 0;
        for (const Case& c : cases) {
            LibraryRow row;
            row.Title = c.title;
            row.Artist = c.customer;
            row.Kind = QStringLiteral("Spot");
            row.End = 20000;
            row.Filename = QStringLiteral("/spots/%1.wav").arg(minute);
            // append returns the new row's key, which the schedule record carries as its key.
            row.Aa = db.append(row);
            ScheduleRecord r;
            r.key = row.Aa;
            // One minute apart from 10:00, one zone per spot.
            r.zone = (10 * 60 + minute++) / 1440.0;
            r.end = row.End;
            r.file = row.Filename;
            r.line = displayLine(row.Title, row.Artist, row.Kind);
            records.append(r);
            // Removed or renamed only after the record's line was built, so the day file keeps the
            // cut of the old name.
            if (c.gone) db.remove(row.Aa);
            if (!c.renamed.isEmpty()) {
                row.Artist = c.renamed;
                ASSERT_TRUE(db.update(row));
            }
        }
    }
    writeDayFile(s.inst.dayFilePath(kDay, DayKind::Commercials), records);
    const QString pdf = s.dir.file(QStringLiteral("customers.pdf"));
    QString err;
    ASSERT_EQ(printCommand(s,
                           {QStringLiteral("print"), kDay.toString(Qt::ISODate), QStringLiteral("spt"),
                            QStringLiteral("--pdf"), pdf},
                           &err),
              0)
        << err.toStdString();
    // Nothing at all on standard error, not even a notice.
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    // One text line per row: the number, the zone, the title, then the customer.
    const QStringList lines = pageText(pdf, 1).split(QLatin1Char('\n'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // A row is found by its title followed by a space, as pdftotext lays the columns out.
        const auto row = std::find_if(lines.cbegin(), lines.cend(), [&](const QString& l) {
            return l.contains(c.title + QLatin1Char(' '));
        });
        ASSERT_NE(row, lines.cend());
        // The customer column is what follows the title, with the padding trimmed.
        const QString customerText = row->mid(row->indexOf(c.title) + c.title.size()).trimmed();
        EXPECT_TRUE(customerText.startsWith(c.printed)) << customerText.toStdString();
        // nothing more of the name: the kind's column follows
        EXPECT_TRUE(customerText.mid(c.printed.size(), 1) == QStringLiteral(" "))
            << customerText.toStdString();
    }
    const QString pictures = QStringLiteral(VELTRA_TEST_BIN "/tests/print/customers-page");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"), pdf, pictures});
    EXPECT_TRUE(QFile::exists(pictures + QStringLiteral("-1.png")));
}
