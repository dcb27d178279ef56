// A program of several pages printed on a real print system: a throwaway CUPS scheduler (the fixture
// "cups") whose default printer takes each page as a print job of its own.
#include "common/text.h"
#include "playout/print/programprint.h"
#include "support/tempdir.h"

#include <QImage>
#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::print;
using veltra::test::TempFolder;

namespace {

// The scheduler of the fixture, set before the print system is first asked for its printers.
const bool kCupsServer = [] { return setenv("CUPS_SERVER", VELTRA_TEST_CUPS_DIR "/cups.sock", 1) == 0; }();

class Answers : public PrintQuestions {
  public:
    QString pdfFileForNoPrinter(const QString&) override {
        ++asked;
        return {};
    }
    void error(const QString& text) override { errors.append(text); }
    void notice(const QString& text) override { errors.append(text); }
    int asked = 0;
    QStringList errors;
};

// The jobs the scheduler has seen (completed or not), one line each.
QStringList jobs() {
    QProcess p;
    p.start(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"),
                                       QStringLiteral("veltra-test")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(ProgramPrinter, EachPageIsAJobOfItsOwnOnTheDefaultPrinter) {
    ASSERT_TRUE(kCupsServer);
    ASSERT_EQ(defaultPrinterName(), QStringLiteral("veltra-test"));
    TempFolder dir;
    const Installation inst(dir.path(), QStringLiteral("dd/MM/yyyy"));
    QImage logo(200, 80, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(dir.file(QStringLiteral("kvr.png"))));
    QStringList lines;
    for (int i = 0; i < 125; ++i)
        lines.append(QStringLiteral("08:00%1").arg(i + 1, 3, 10, QLatin1Char('0')) +
                     displayLine(QStringLiteral("Τραγούδι %1").arg(i + 1), QStringLiteral("Καλλιτέχνης"),
                                 QStringLiteral("Λαϊκά")));
    writePrintTmp(inst, DayKind::Music, QDate(2026, 3, 5), lines);

    const qsizetype before = jobs().size();
    Answers answers;
    const PrintOutcome out = printProgram(inst, {}, dir.file(QStringLiteral("kvr.png")), answers);
    EXPECT_TRUE(answers.errors.isEmpty()) << answers.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(answers.asked, 0);
    EXPECT_EQ(out.printer, QStringLiteral("veltra-test"));
    EXPECT_EQ(out.pages, 3);
    EXPECT_EQ(jobs().size() - before, 3);
}
