/*
 * Draws A4 pages in hundredths of a millimetre and sends them either to a PDF file or to a
 * printer. scaleToPaper maps these units to the painter's device, and pageFont, drawFitted and
 * baselineIn all work in the same units. A caller's DrawPage callback paints each page, and
 * writePdfPages and printPages both call it once per page index.
 */
#include "ui/reportpage.h"

#include "common/recordfile.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace veltra::ui {

void scaleToPaper(QPainter& painter) {
    const QPaintDevice* dev = painter.device();
    // Dots per inch over 25.4 gives dots per millimetre, and dividing by 100 gives dots per unit:
    // at 1200 dpi one unit is about 0.47 dots.
    painter.scale(dev->logicalDpiX() / 25.4 / kUnitsPerMm, dev->logicalDpiY() / 25.4 / kUnitsPerMm);
}

QFont pageFont(double points, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // Converts points to millimetres, then to units, and rounds: 10 pt is 3.528 mm, 352.8 units,
    // so 353.
    f.setPixelSize(int(mm(points * 25.4 / 72.0) + 0.5));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

void drawFitted(QPainter& p, const QString& text, double left, double right, double baseline,
                bool alignRight) {
    if (text.isEmpty()) return;
    const double room = right - left;
    const double width = QFontMetricsF(p.font(), p.device()).horizontalAdvance(text);
    // Text too wide is squeezed horizontally to fill the room exactly; room 1000 and width 1250
    // scale by 0.8. Squeezed text starts at left whatever alignRight says.
    if (width > room) {
        p.save();
        p.translate(left, baseline);
        p.scale(room / width, 1.0);
        p.drawText(QPointF(0, 0), text);
        p.restore();
    } else {
        p.drawText(QPointF(alignRight ? right - width : left, baseline), text);
    }
}

double baselineIn(const QPainter& p, double top, double height) {
    const QFontMetricsF fm(p.font(), p.device());
    // Centres the span from ascent to descent: top 0, height 500, ascent 300 and descent 100 give
    // 350.
    return top + (height + fm.ascent() - fm.descent()) / 2;
}

QString writePdfPages(const QString& path, int count, const QString& title, const QString& creator,
                      int resolution, const DrawPage& draw) {
    if (count <= 0) return QStringLiteral("there is nothing to print");
    // Pages are drawn to memory first, so the file is replaced only once the whole PDF has been
    // produced.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(creator);
        if (resolution > 0) writer.setResolution(resolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&writer)) return QStringLiteral("the PDF could not be started");
        for (int i = 0; i < count; ++i) {
            if (i > 0) writer.newPage();
            draw(painter, i);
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

QString defaultPrinterName() {
    if (QPrinterInfo::availablePrinters().isEmpty()) return {};
    const QPrinterInfo def = QPrinterInfo::defaultPrinter();
    // Falls back to the first installed printer when no default is set.
    return def.isNull() ? QPrinterInfo::availablePrinters().first().printerName() : def.printerName();
}

QString printPages(const QString& printerName, int count, const std::function<QString(int index)>& jobName,
                   const DrawPage& draw) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull()) return QStringLiteral("the printer \"%1\" is not installed").arg(printerName);
    for (int i = 0; i < count; ++i) {
        // A fresh printer for each page makes every page a print job of its own, named by jobName.
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setFullPage(true);
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        printer.setDocName(jobName(i));
        QPainter painter;
        if (!painter.begin(&printer))
            return QStringLiteral("page %1 could not be sent to the printer \"%2\"")
                .arg(i + 1)
                .arg(printerName);
        draw(painter, i);
        painter.end();
        // Page numbers in the messages count from 1.
        if (printer.printerState() == QPrinter::Error)
            return QStringLiteral("the printer \"%1\" failed on page %2").arg(printerName).arg(i + 1);
    }
    return {};
}

} // namespace veltra::ui
