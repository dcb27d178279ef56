#include "history/print/printhistory.h"

#include "common/recordfile.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace veltra::hist {

namespace {

// The page in hundredths of a millimetre.
constexpr double kUnitsPerMm = 100.0;
constexpr double mm(double v) {
    return v * kUnitsPerMm;
}

constexpr double kColumnsTop = 33.07, kColumnsHeight = 244.74;
constexpr double kLinePitch = kColumnsHeight / kMaxLinesPerPage;
constexpr double kRuleWidth = 3.31;
constexpr double kRules[5] = {39.69, 72.76, 104.51, 136.26, 168.01};
constexpr double kRightMargin = 210.0 - 10.0;
constexpr double kGap = 0.6; // room left before a rule

struct Column {
    double left, right; // the room the text may take
    bool alignRight;
};
// p1 is 29.43 mm wide and right-aligned; the others run from their left edge to the next rule.
constexpr Column kColumns[6] = {
    {10.58, 10.58 + 29.43, true},
    {42.33, kRules[1] + kRuleWidth / 2 - kGap, false},
    {75.41, kRules[2] + kRuleWidth / 2 - kGap, false},
    {107.16, kRules[3] + kRuleWidth / 2 - kGap, false},
    {138.91, kRules[4] + kRuleWidth / 2 - kGap, false},
    {170.66, kRightMargin, false},
};

QFont reportFont(double points, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(int(mm(points * 25.4 / 72.0) + 0.5));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

// Draws `text` with its baseline at y in [left, right], narrowed when it does not fit.
void drawFitted(QPainter& p, const QString& text, double left, double right, double baseline,
                bool alignRight) {
    if (text.isEmpty()) return;
    const double room = right - left;
    const double width = QFontMetricsF(p.font(), p.device()).horizontalAdvance(text);
    p.save();
    if (width > room) {
        p.translate(left, baseline);
        p.scale(room / width, 1.0);
        p.drawText(QPointF(0, 0), text);
    } else {
        p.drawText(QPointF(alignRight ? right - width : left, baseline), text);
    }
    p.restore();
}

void drawLabel(QPainter& p, const QString& text, double left, double top, double height, double points) {
    p.setFont(reportFont(points, true));
    const QFontMetricsF fm(p.font(), p.device());
    const double baseline = mm(top) + (mm(height) + fm.ascent() - fm.descent()) / 2;
    p.drawText(QPointF(mm(left), baseline), text);
}

} // namespace

void Tprintt::drawPage(QPainter& painter, const ReportPage& page) {
    painter.save();
    const QPaintDevice* dev = painter.device();
    painter.scale(dev->logicalDpiX() / 25.4 / kUnitsPerMm, dev->logicalDpiY() / 25.4 / kUnitsPerMm);
    painter.setPen(QPen(Qt::black, mm(0.25)));

    drawLabel(painter, page.epik, 48.95, 17.20, 4.63, 10);
    drawLabel(painter, page.ekd, 11.91, 280.46, 3.97, 8);
    drawLabel(painter, page.sel, 179.92, 280.46, 3.97, 8);

    for (double left : kRules) {
        const double x = mm(left + kRuleWidth / 2);
        painter.drawLine(QPointF(x, mm(kColumnsTop)), QPointF(x, mm(kColumnsTop + kColumnsHeight)));
    }

    painter.setFont(reportFont(8, false));
    const QFontMetricsF fm(painter.font(), dev);
    const double lift = (mm(kLinePitch) - fm.ascent() - fm.descent()) / 2 + fm.ascent();
    for (int i = 0; i < page.lines.size() && i < kMaxLinesPerPage; ++i) {
        const double baseline = mm(kColumnsTop + i * kLinePitch) + lift;
        for (int c = 0; c < 6; ++c)
            drawFitted(painter, page.lines[i].p[size_t(c)], mm(kColumns[c].left), mm(kColumns[c].right),
                       baseline, kColumns[c].alignRight);
    }
    painter.restore();
}

QString Tprintt::writePdf(const QString& path, const QList<ReportPage>& pages) {
    if (pages.isEmpty()) return QStringLiteral("there is nothing to print");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(pages.first().epik);
        writer.setCreator(QStringLiteral("VELTRA history"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&writer)) return QStringLiteral("the PDF could not be started");
        for (qsizetype i = 0; i < pages.size(); ++i) {
            if (i > 0) writer.newPage();
            drawPage(painter, pages[i]);
        }
        painter.end();
    }
    try {
        writeFileAtomically(path, buffer.data());
    } catch (const RecordFileError& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return {};
}

QString Tprintt::defaultPrinterName() {
    if (QPrinterInfo::availablePrinters().isEmpty()) return {};
    const QPrinterInfo def = QPrinterInfo::defaultPrinter();
    return def.isNull() ? QPrinterInfo::availablePrinters().first().printerName() : def.printerName();
}

QString Tprintt::printPages(const QString& printerName, const QList<ReportPage>& pages) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull()) return QStringLiteral("the printer \"%1\" is not installed").arg(printerName);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setFullPage(true);
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        printer.setDocName(QStringLiteral("%1 - %2").arg(pages[i].epik, pages[i].sel));
        QPainter painter;
        if (!painter.begin(&printer))
            return QStringLiteral("page %1 could not be sent to the printer \"%2\"")
                .arg(i + 1)
                .arg(printerName);
        drawPage(painter, pages[i]);
        painter.end();
        if (printer.printerState() == QPrinter::Error)
            return QStringLiteral("the printer \"%1\" failed on page %2").arg(printerName).arg(i + 1);
    }
    return {};
}

} // namespace veltra::hist
