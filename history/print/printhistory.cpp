/*
 * Draws history report pages in millimetres. drawPage scales the painter to the paper, then draws
 * the three labels, the five vertical rules and up to 67 lines of six columns. writePdf and
 * printPages hand drawPage to the ui helpers as a callback for each page index, so the PDF and the
 * printer draw the same way.
 */
#include "history/print/printhistory.h"

#include "ui/reportpage.h"

#include <QFontMetricsF>
#include <QPainter>

namespace veltra::hist {

namespace {

using ui::baselineIn;
using ui::drawFitted;
using ui::mm;

constexpr double kColumnsTop = 33.07, kColumnsHeight = 244.74;
// 244.74 / 67 is about 3.653 mm per line, so 67 lines exactly fill the column area.
constexpr double kLinePitch = kColumnsHeight / kMaxLinesPerPage;
constexpr double kRuleWidth = 3.31;
// These are the left edges of the rules; each rule is drawn at its centre, left + 3.31 / 2.
constexpr double kRules[5] = {39.69, 72.76, 104.51, 136.26, 168.01};
constexpr double kRightMargin = 210.0 - 10.0;
constexpr double kGap = 0.6; // room left before a rule

// Left and right are in mm. Columns p2 to p5 end kGap before the centre of the next rule: p2 ends
// at 72.76 + 1.655 - 0.6 = 73.815.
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

// Draws bold text at `points`, with its baseline placed inside the box from `top` that is `height`
// millimetres tall.
void drawLabel(QPainter& p, const QString& text, double left, double top, double height, double points) {
    p.setFont(ui::pageFont(points, true));
    p.drawText(QPointF(mm(left), baselineIn(p, mm(top), mm(height))), text);
}

} // namespace

void Tprintt::drawPage(QPainter& painter, const ReportPage& page) {
    // save() and restore() keep the scaling and the pen from carrying over to the next page drawn
    // with the same painter.
    painter.save();
    ui::scaleToPaper(painter);
    painter.setPen(QPen(Qt::black, mm(0.25)));

    drawLabel(painter, page.epik, 48.95, 17.20, 4.63, 10);
    drawLabel(painter, page.ekd, 11.91, 280.46, 3.97, 8);
    drawLabel(painter, page.sel, 179.92, 280.46, 3.97, 8);

    for (double left : kRules) {
        const double x = mm(left + kRuleWidth / 2);
        painter.drawLine(QPointF(x, mm(kColumnsTop)), QPointF(x, mm(kColumnsTop + kColumnsHeight)));
    }

    painter.setFont(ui::pageFont(8, false));
    const QFontMetricsF fm(painter.font(), painter.device());
    // Centres the font's ascent plus descent within one line pitch and gives the baseline's
    // distance from the top of the line.
    const double lift = (mm(kLinePitch) - fm.ascent() - fm.descent()) / 2 + fm.ascent();
    // Lines past the 67th are not drawn.
    for (int i = 0; i < page.lines.size() && i < kMaxLinesPerPage; ++i) {
        const double baseline = mm(kColumnsTop + i * kLinePitch) + lift;
        for (int c = 0; c < 6; ++c)
            drawFitted(painter, page.lines[i].p[size_t(c)], mm(kColumns[c].left), mm(kColumns[c].right),
                       baseline, kColumns[c].alignRight);
    }
    painter.restore();
}

QString Tprintt::writePdf(const QString& path, const QList<ReportPage>& pages) {
    // The PDF title is the first page's title, or empty when there are no pages.
    return ui::writePdfPages(path, int(pages.size()), pages.isEmpty() ? QString() : pages.first().epik,
                             QStringLiteral("VELTRA history"), 0,
                             [&pages](QPainter& painter, int i) { drawPage(painter, pages[i]); });
}

QString Tprintt::defaultPrinterName() {
    return ui::defaultPrinterName();
}

QString Tprintt::printPages(const QString& printerName, const QList<ReportPage>& pages) {
    // Each page's job name is the report title, " - " and its "Page: n" label.
    return ui::printPages(
        printerName, int(pages.size()),
        [&pages](int i) { return QStringLiteral("%1 - %2").arg(pages[i].epik, pages[i].sel); },
        [&pages](QPainter& painter, int i) { drawPage(painter, pages[i]); });
}

} // namespace veltra::hist
