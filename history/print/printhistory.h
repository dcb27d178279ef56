// The report page Tprintt: draws a page of the history report on A4 paper, laid out in millimetres
// from the paper's top left corner, and sends pages to the system's printer (each page a print job of
// its own, as soon as it is ready) or into one PDF file.
//
// Columns p1 ... p6 hold up to 67 lines at a fixed pitch; p1 is right-aligned. A text wider than the
// room up to the next column rule is narrowed to fit, so nothing is cut away or overprinted.
//
// Thread: GUI thread (fonts and painting need the application object).
#pragma once

#include "history/model/historyreport.h"

#include <QList>
#include <QString>

class QPainter;

namespace veltra::hist {

class Tprintt {
  public:
    // Draws one page. The painter's device is an A4 page whose origin is the paper's top left corner.
    static void drawPage(QPainter& painter, const ReportPage& page);

    // Writes the pages into one PDF file (A4 portrait), replacing the file atomically. Returns an
    // error text, empty on success.
    static QString writePdf(const QString& path, const QList<ReportPage>& pages);

    // The system's default printer; empty when no printer is installed.
    static QString defaultPrinterName();
    // Prints the pages on the named printer, one print job per page. Returns an error text naming the
    // first page that failed, empty on success.
    static QString printPages(const QString& printerName, const QList<ReportPage>& pages);
};

} // namespace veltra::hist
