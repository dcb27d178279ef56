/*
 * Paints program pages at fixed millimetre positions and sends them to a PDF file or a printer.
 * drawProgramPage lays out one page: the logo, an optional comment, the blue title, the
 * five-column table with its headings, the rows and the foot. printProgram first saves the
 * dialog's comment to logo.tmp, then reads print.tmp back, loads the logo, builds the pages and
 * picks the output. It reports failures through PrintQuestions and returns a PrintOutcome whose
 * page count stays 0 unless output succeeded. print.tmp has to be written before printProgram
 * runs, or nothing prints.
 */
#include "playout/print/programprint.h"

#include "common/recordfile.h"
#include "ui/reportpage.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>

namespace veltra::print {

namespace {

using ui::baselineIn;
using ui::drawFitted;
using ui::mm;
using ui::pageFont;

// These fix the row band in millimetres. The pitch splits the band evenly: 212.99 / 60 ≈ 3.55 mm
// per row.
constexpr double kRowsTop = 52.92, kRowsHeight = 212.99;
constexpr double kPitch = kRowsHeight / kRowsPerPage;
constexpr double kBoxTop = 46.30, kBoxHeight = 221.81;
// Each box reaches a little past the next box's left edge: 10.58 + 17.20 = 27.78 against 26.46.
constexpr double kBoxLeft[5] = {10.58, 26.46, 42.33, 102.31, 160.51};
constexpr double kBoxWidth[5] = {17.20, 17.20, 60.41, 58.65, 39.25};
constexpr double kTableRight = 199.76; // QRShape7 masks what runs past it
constexpr double kHeadingLeft[5] = {15.88, 29.99, 67.03, 114.65, 176.39};
const char* const kHeadings[5] = {"Α/Α", "Ζώνη", "Τίτλος", "Καλλιτέχνης/Πελάτης", "Είδος"};
constexpr double kGap = 0.8; // room kept inside a box

// A text column's span in millimetres. Text is fitted between left and right, and set flush right
// when alignRight is true.
struct Column {
    double left, right;
    bool alignRight;
};
// aa right-aligned in 12.35 + 12.79; the others from their left edge to the end of their box.
constexpr Column kColumns[5] = {
    {12.35, 12.35 + 12.79, true},        {28.22, kBoxLeft[2] - kGap, false},
    {44.10, kBoxLeft[3] - kGap, false},  {104.07, kBoxLeft[4] - kGap, false},
    {162.28, kTableRight - kGap, false},
};

// The painter state is saved and restored around the dashed pen so that the pen does not carry
// over to the text drawn after a rule.
void drawRule(QPainter& p, double left, double right, double y) {
    p.save();
    p.setPen(QPen(Qt::black, mm(0.2), Qt::DashLine));
    p.drawLine(QPointF(left, y), QPointF(right, y));
    p.restore();
}

} // namespace

void drawProgramPage(QPainter& painter, const ProgramPage& page, const QImage& logo) {
    painter.save();
    // All coordinates below go through mm() after scaleToPaper. The outer save and the final
    // restore return the painter to the caller unchanged.
    ui::scaleToPaper(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Head: logo, comment, title, the rule under the head.
    if (!logo.isNull()) painter.drawImage(QRectF(mm(11.64), mm(11.64), mm(52.12), mm(18.26)), logo);
    painter.setPen(Qt::black);
    if (!page.comment.isEmpty()) {
        painter.save();
        // Clipping keeps long or numerous comment lines inside their box instead of running into
        // the title or the table.
        painter.setClipRect(QRectF(mm(11.64), mm(29.63), mm(68.00), mm(12.96)));
        painter.setFont(pageFont(8, false));
        // Metrics are taken on the painter's device so that the line spacing follows the output's
        // resolution.
        const QFontMetricsF fm(painter.font(), painter.device());
        // The comment's box begins 0.26 mm above the logo's lower edge; its first line starts a little
        // lower so that it does not touch the logo.
        double y = mm(29.63 + 0.8) + fm.ascent();
        for (const QString& line : page.comment) {
            painter.drawText(QPointF(mm(11.64), y), line);
            y += fm.lineSpacing();
        }
        painter.restore();
    }
    painter.save();
    painter.setFont(pageFont(12, true));
    painter.setPen(QColor(0, 0, 255));
    // The title is fitted from 67.91 mm to the table's right edge and set flush left.
    drawFitted(painter, page.title, mm(67.91), mm(kTableRight), baselineIn(painter, mm(24.69), mm(5.29)),
               false);
    painter.restore();
    painter.setPen(QPen(Qt::black, mm(0.5)));
    // The head rule runs from 9.53 mm to 200.29 mm, just past the table's right edge.
    painter.drawLine(QPointF(mm(9.53), mm(42.86)), QPointF(mm(9.53 + 190.76), mm(42.86)));

    // The table: column boxes, headings and the rule under them.
    painter.setPen(QPen(Qt::black, mm(0.25)));
    painter.setBrush(Qt::NoBrush);
    // The five column boxes overlap by a little more than a millimetre; drawn as one frame with a rule at
    // each box's left edge they read as one table instead of double lines.
    painter.drawRect(
        QRectF(mm(kBoxLeft[0]), mm(kBoxTop), mm(kBoxLeft[4] + kBoxWidth[4] - kBoxLeft[0]), mm(kBoxHeight)));
    for (int c = 1; c < 5; ++c)
        painter.drawLine(QPointF(mm(kBoxLeft[c]), mm(kBoxTop)),
                         QPointF(mm(kBoxLeft[c]), mm(kBoxTop + kBoxHeight)));
    painter.drawLine(QPointF(mm(10.58), mm(kRowsTop - 0.4)), QPointF(mm(10.58 + 189.18), mm(kRowsTop - 0.4)));
    painter.setFont(pageFont(10, false));
    for (int c = 0; c < 5; ++c)
        painter.drawText(QPointF(mm(kHeadingLeft[c]), baselineIn(painter, mm(47.18), mm(4.85))),
                         QString::fromUtf8(kHeadings[c]));

    // Rows.
    painter.setFont(pageFont(8.5, false));
    // No more than kRowsPerPage rows are drawn, the same limit buildProgramPages fills a page to.
    for (qsizetype i = 0; i < page.rows.size() && i < kRowsPerPage; ++i) {
        const ProgramRow& row = page.rows[i];
        const double top = mm(kRowsTop + double(i) * kPitch);
        if (row.rule) {
            // A rule row is a dashed line through the middle of its row in every column. The
            // right-aligned number column starts its rule 1 mm inside the first box instead of at
            // its text span.
            const double y = top + mm(kPitch) / 2;
            for (const Column& c : kColumns)
                drawRule(painter, mm(c.alignRight ? kBoxLeft[0] + 1.0 : c.left), mm(c.right), y);
            continue;
        }
        // Every text in a row shares one baseline, centred in that row's pitch.
        const double baseline = baselineIn(painter, top, mm(kPitch));
        const QString texts[5] = {row.aa, row.vra, row.titlos, row.artist, row.kind};
        for (int c = 0; c < 5; ++c)
            drawFitted(painter, texts[c], mm(kColumns[c].left), mm(kColumns[c].right), baseline,
                       kColumns[c].alignRight);
    }

    // Foot.
    painter.setFont(pageFont(10, false));
    painter.drawText(QPointF(mm(29.55), baselineIn(painter, mm(276.05), mm(4.85))), page.pageLabel);
    painter.drawText(QPointF(mm(147.28), baselineIn(painter, mm(276.05), mm(4.85))), kFooterText);
    painter.restore();
}

QString writeProgramPdf(const QString& path, const QList<ProgramPage>& pages, const QImage& logo) {
    // With no pages the PDF gets an empty document title; otherwise it is named by the first
    // page's title.
    return ui::writePdfPages(path, int(pages.size()), pages.isEmpty() ? QString() : pages.first().title,
                             QStringLiteral("VELTRA playout"), 600,
                             [&](QPainter& painter, int i) { drawProgramPage(painter, pages[i], logo); });
}

QString defaultPrinterName() {
    return ui::defaultPrinterName();
}

QString printProgramPages(const QString& printerName, const QList<ProgramPage>& pages, const QImage& logo) {
    // Each page job is named by its title and page label, for example "<title> - Σελίδα 2".
    return ui::printPages(
        printerName, int(pages.size()),
        [&pages](int i) { return QStringLiteral("%1 - %2").arg(pages[i].title, pages[i].pageLabel); },
        [&](QPainter& painter, int i) { drawProgramPage(painter, pages[i], logo); });
}

PrintOutcome printProgram(const Installation& installation, const PrintOptions& options,
                          const QString& logoPath, PrintQuestions& questions,
                          const PrintDestination& destination, const WholeTexts& whole) {
    PrintOutcome outcome;
    try {
        // The comment is saved before anything else; if that write fails, the print stops with
        // zero pages.
        saveComment(installation, options.comment);
    } catch (const RecordFileError& e) {
        questions.error(QString::fromLocal8Bit(e.what()));
        return outcome;
    }
    // A missing or unreadable print.tmp stops here, before the logo or the pages are touched.
    const std::optional<QStringList> work = readPrintTmp(installation);
    if (!work) {
        questions.error(
            QStringLiteral("Cannot open file \"%1\".").arg(installation.path(QStringLiteral("print.tmp"))));
        return outcome;
    }
    QImageReader reader(logoPath);
    const QImage logo = reader.read();
    // A logo that cannot be read does not stop printing. The note is passed on only after the
    // output succeeded.
    if (logo.isNull())
        outcome.logoNote = QStringLiteral("The logo \"%1\" cannot be loaded (%2); the program was printed "
                                          "without it.")
                               .arg(logoPath, reader.errorString());
    const QList<ProgramPage> pages = buildProgramPages(*work, options, installation.shortDateFormat(), whole);
    const QString printerName = destination.printer.isEmpty() ? defaultPrinterName() : destination.printer;
    // A given PDF path takes precedence over any printer; with neither a PDF path nor a printer,
    // the user is asked for a file.
    if (!destination.pdf.isEmpty() || printerName.isEmpty()) {
        QString suggested = work->value(1);
        // The suggested name joins the title line and the date line, with '/' replaced by 'S' and
        // blanks by '_'. A date line "x/y" becomes "xSy".
        suggested.replace(QLatin1Char('/'), QLatin1Char('S'));
        const QString path =
            !destination.pdf.isEmpty()
                ? destination.pdf
                : questions.pdfFileForNoPrinter(QStringLiteral("%1 %2.pdf")
                                                    .arg(work->value(0), suggested)
                                                    .replace(QLatin1Char(' '), QLatin1Char('_')));
        // An empty answer means no file was chosen, and the outcome keeps zero pages.
        if (path.isEmpty()) return outcome;
        const QString error = writeProgramPdf(path, pages, logo);
        if (!error.isEmpty()) {
            questions.error(error);
            return outcome;
        }
        outcome.pdf = path;
        // The pages are counted only once the file is written.
        outcome.pages = int(pages.size());
        if (!outcome.logoNote.isEmpty()) questions.notice(outcome.logoNote);
        return outcome;
    }
    // The pages are sent to the printer; an error text from it ends the print with zero pages.
    const QString error = printProgramPages(printerName, pages, logo);
    if (!error.isEmpty()) {
        questions.error(error);
        return outcome;
    }
    outcome.printer = printerName;
    outcome.pages = int(pages.size());
    if (!outcome.logoNote.isEmpty()) questions.notice(outcome.logoNote);
    return outcome;
}

} // namespace veltra::print
