// What the programs' printed pages share: A4 portrait pages drawn in hundredths of a millimetre from the
// paper's top left corner, their fonts and fitted texts, and the ways out: the system's default printer
// with every page a print job of its own, or one PDF file replaced atomically.
//
// Thread: GUI thread (fonts and painting need the application object).
#pragma once

#include <QFont>
#include <QString>
#include <functional>

class QPainter;

namespace veltra::ui {

// The page in hundredths of a millimetre.
inline constexpr double kUnitsPerMm = 100.0;
constexpr double mm(double v) {
    return v * kUnitsPerMm;
}

// Scales the painter so that a unit is a hundredth of a millimetre on its device.
void scaleToPaper(QPainter& painter);

// DejaVu Sans of `points` (1/72 inch) in page units.
QFont pageFont(double points, bool bold);

// `text` with its baseline at `baseline` in [left, right] (right-aligned or from the left), narrowed when
// it does not fit, so that nothing is cut away or overprinted.
void drawFitted(QPainter& p, const QString& text, double left, double right, double baseline,
                bool alignRight);

// The baseline that centres a line of the painter's font in [top, top + height].
double baselineIn(const QPainter& p, double top, double height);

// Draws page `index` of a document; the painter's device is an A4 page whose origin is the paper's top
// left corner.
using DrawPage = std::function<void(QPainter& painter, int index)>;

// `count` pages into one PDF file (A4 portrait, no margins) with the document's title and creator, at
// `resolution` dots per inch (0: the writer's own), replacing the file atomically. Returns an error text,
// empty on success.
QString writePdfPages(const QString& path, int count, const QString& title, const QString& creator,
                      int resolution, const DrawPage& draw);

// The system's default printer (else the first installed); empty when no printer is installed.
QString defaultPrinterName();

// `count` pages on the named printer, one print job per page named `jobName(index)`. Returns an error text
// naming the first page that failed, empty on success.
QString printPages(const QString& printerName, int count, const std::function<QString(int index)>& jobName,
                   const DrawPage& draw);

} // namespace veltra::ui
