// The print dialog TprintNOW on the offscreen platform: the comment kept in logo.tmp, Print Program and
// Print and Exit to a PDF file when there is no printer, a logo that cannot be loaded, and a picture of
// the dialog beside the test binary.
#include "common/text.h"
#include "playout/window/printdialog.h"
#include "support/tempdir.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::playout;
using veltra::test::TempFolder;

namespace {

// Answers the print code's questions with no user present: the no-printer question gets the preset
// pdf path whatever name it suggests, and errors and notices are kept in order for the checks.
class Answers : public print::PrintQuestions {
  public:
    QString pdfFileForNoPrinter(const QString&) override { return pdf; }
    void error(const QString& text) override { errors.append(text); }
    void notice(const QString& text) override { notices.append(text); }
    QString pdf;
    QStringList errors, notices;
};

// Runs pdftotext with -layout, which keeps each printed row on one text line, writing to standard
// output; a run past 30 seconds fails the check and the output read so far is returned.
QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds count list lines in the editor's shape: zone 10:00, then a three-digit number from 1 (i =
// 0 gives 10:00001), then the title, customer and kind from displayLine.
QStringList lines(int count) {
    QStringList l;
    for (int i = 0; i < count; ++i)
        l.append(QStringLiteral("10:00%1").arg(i + 1, 3, 10, QLatin1Char('0')) +
                 displayLine(QStringLiteral("Διαφήμιση %1").arg(i + 1), QStringLiteral("Πελάτης"),
                             QStringLiteral("Spot")));
    // Closes the zone with a rule line, 102 spaces and a zone total, the shape programListLines
    // writes; the total is fixed here, not summed from the rows.
    l.append(QString(102, QLatin1Char(' ')) + QStringLiteral("00:05:00"));
    return l;
}

} // namespace

TEST(TprintNOW, PrintAndExitToAPdfWithTheDatesAndTheComment) {
    // PrintProgram reaches a PDF file only through the no-printer question, so on a machine with a
    // default printer the test would print for real and is skipped.
    if (!print::defaultPrinterName().isEmpty()) GTEST_SKIP() << "this machine has a printer";
    TempFolder dir;
    const Installation inst(dir.path(), QStringLiteral("dd/MM/yyyy"));
    // Written with CRLF and a closing line break; the dialog is expected to show the two lines
    // joined by a plain line feed, with no empty last line.
    test::writeAll(dir.file(QStringLiteral("logo.tmp")),
                   QStringLiteral("Ράδιο Κέρκυρα\r\nΤηλ. 26610\r\n").toUtf8());
    QImage logo(300, 100, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(dir.file(QStringLiteral("kvr.png"))));
    // The logo callback captures this by reference, so reassigning it below changes the logo of
    // the next print on the same dialog.
    QString logoPath = dir.file(QStringLiteral("missing.bmp"));
    Answers answers;
    answers.pdf = dir.file(QStringLiteral("out.pdf"));
    TprintNOW dialog(
        inst, [&logoPath] { return logoPath; }, &answers);
    auto* richEdit = dialog.findChild<QTextEdit*>(QStringLiteral("RichEdit1"));
    ASSERT_NE(richEdit, nullptr);
    EXPECT_EQ(richEdit->toPlainText(), QStringLiteral("Ράδιο Κέρκυρα\nΤηλ. 26610"));

    // A logo that cannot be loaded: printed without it, and the notice says so.
    const auto head = [&dialog] { return dialog.findChild<QLabel*>(QStringLiteral("summary"))->text(); };
    // The zero-delay timer can only fire once PrintProgram runs the event loop with the dialog up,
    // so the checks and the click inside happen during that call; the click starts printing and
    // hides the dialog.
    QTimer::singleShot(0, &dialog, [&] {
        // The head says what will be printed.
        EXPECT_EQ(head(), QStringLiteral("PROGRAM COMMERCIALS (05/03/2026): 1 page"));
        dialog.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
    });
    ASSERT_TRUE(dialog.PrintProgram(DayKind::Commercials, QDate(2026, 3, 5), lines(3)));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(answers.errors.isEmpty());
    // A missing logo is a notice, not an error: exactly one notice naming the file, and the PDF
    // still holds the last spot row.
    ASSERT_EQ(answers.notices.size(), 1);
    EXPECT_TRUE(answers.notices[0].contains(QStringLiteral("missing.bmp"))) << answers.notices[0].toStdString();
    EXPECT_TRUE(pdfText(answers.pdf).contains(QStringLiteral("Διαφήμιση 3")));
    QFile::remove(answers.pdf);

    logoPath = dir.file(QStringLiteral("kvr.png"));
    QTimer::singleShot(0, &dialog, [&] {
        // The head below shows the From and To dates set here, and the comment typed into
        // RichEdit1 is expected both in the PDF and in logo.tmp.
        dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->setChecked(true);
        dialog.findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"))->setDate(QDate(2026, 3, 1));
        dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox3"))->setChecked(true);
        dialog.findChild<QDateEdit*>(QStringLiteral("DateTimePicker2"))->setDate(QDate(2026, 3, 31));
        dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
        richEdit->setPlainText(QStringLiteral("Ράδιο Κέρκυρα 99,5"));
        // Seventy spot rows plus the closing rule are 71 rows; at 60 rows a page that is two
        // pages.
        EXPECT_EQ(head(), QStringLiteral("PROGRAM COMMERCIALS (01/03/2026 - 31/03/2026): 2 pages"));
        EXPECT_TRUE(dialog.grab().save(QStringLiteral(VELTRA_TEST_BIN "/tests/print/print-dialog.png")));
        dialog.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
    });
    ASSERT_TRUE(dialog.PrintProgram(DayKind::Commercials, QDate(2026, 3, 5), lines(70)));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.lastOutcome().pages, 2);
    const QString text = pdfText(answers.pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("PROGRAM COMMERCIALS (01/03/2026 - 31/03/2026)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ράδιο Κέρκυρα 99,5")));
    EXPECT_TRUE(text.contains(QStringLiteral("Διαφήμιση 70")));
    // The typed comment is written back to logo.tmp in UTF-8 with CRLF, replacing the two lines it
    // was read from.
    EXPECT_EQ(test::readAll(dir.file(QStringLiteral("logo.tmp"))),
              QStringLiteral("Ράδιο Κέρκυρα 99,5\r\n").toUtf8());
    // print.tmp keeps the title and the day given to PrintProgram, not the From date the printed
    // title shows.
    EXPECT_TRUE(test::readAll(dir.file(QStringLiteral("print.tmp")))
                    .startsWith("PROGRAM COMMERCIALS\r\n05/03/2026\r\n"));
}

// Print Program from the editor hands on the whole names the editor shows: a row whose line holds a cut
// of its customer's name prints the whole one, the others their lines' texts.
TEST(TprintNOW, TheEditorsWholeNamesArePrinted) {
    if (!print::defaultPrinterName().isEmpty()) GTEST_SKIP() << "this machine has a printer";
    TempFolder dir;
    const Installation inst(dir.path(), QStringLiteral("dd/MM/yyyy"));
    Answers answers;
    answers.pdf = dir.file(QStringLiteral("whole.pdf"));
    TprintNOW dialog(
        inst, [] { return QString(); }, &answers);
    // Row 2's line holds the customer Πελάτης, which this name starts with, so the line is taken
    // as a cut and the whole name is printed.
    const QString whole = QStringLiteral("Πελάτης Μεγάλου Ονόματος ΑΕ"); // 27 characters
    // Keyed 2 and 3, the rows numbered 002 and 003 in lines(3).
    print::WholeTexts texts;
    texts.insert(2, PlayTexts{QStringLiteral("Διαφήμιση 2"), whole});
    texts.insert(3, PlayTexts{QStringLiteral("Διαφήμιση 3"), QStringLiteral("Άλλος Πελάτης")}); // not a cut
    QTimer::singleShot(0, &dialog,
                       [&] { dialog.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click(); });
    ASSERT_TRUE(dialog.PrintProgram(DayKind::Commercials, QDate(2026, 3, 5), lines(3), texts));
    const QStringList rows = pdfText(answers.pdf).split(QLatin1Char('\n'));
    // Finds the text line of row n; the space after the number keeps row 1 from matching a row 10
    // or later, and simplified folds the column padding to single spaces.
    const auto row = [&](int n) {
        for (const QString& r : rows)
            if (r.contains(QStringLiteral("Διαφήμιση %1 ").arg(n))) return r.simplified();
        return QString();
    };
    // Row 1 has no whole text, and row 3's Άλλος Πελάτης does not begin with its line's Πελάτης,
    // so both print their lines' own customer.
    EXPECT_TRUE(row(1).contains(QStringLiteral("Διαφήμιση 1 Πελάτης Spot"))) << row(1).toStdString();
    EXPECT_TRUE(row(2).contains(QStringLiteral("Διαφήμιση 2 ") + whole + QStringLiteral(" Spot")))
        << row(2).toStdString();
    EXPECT_TRUE(row(3).contains(QStringLiteral("Διαφήμιση 3 Πελάτης Spot"))) << row(3).toStdString();
}
