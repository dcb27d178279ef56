// The report page of a day program (TQuickReport1): A4 portrait laid out in millimetres from the paper's
// top left corner (the station logo, the comment under it, the blue title, the column boxes with their
// Greek headings, 60 rows, the page number and the footer), sent to the system's default printer with
// every page a print job of its own, or into one PDF file when the station has no printer.
//
// Thread: GUI thread (fonts, pictures and painting need the application object).
#pragma once

#include "playout/print/programpages.h"

#include <QImage>
#include <QList>
#include <QString>

class QPainter;

namespace veltra::print {

inline const QString kFooterText = QStringLiteral("VELTRA sound automation");

// Draws one page; the painter's device is an A4 page whose origin is the paper's top left corner.
void drawProgramPage(QPainter& painter, const ProgramPage& page, const QImage& logo);

// All pages into one PDF file (A4 portrait), replaced atomically. Returns an error text, empty on success.
QString writeProgramPdf(const QString& path, const QList<ProgramPage>& pages, const QImage& logo);

// The system's default printer; empty when no printer is installed.
QString defaultPrinterName();
// The pages on the named printer, one print job per page. Returns an error text, empty on success.
QString printProgramPages(const QString& printerName, const QList<ProgramPage>& pages, const QImage& logo);

// What printing asks of the operator; the print dialog implements it with message boxes.
class PrintQuestions {
  public:
    virtual ~PrintQuestions() = default;
    // No printer is installed: the PDF file to write the pages into, or empty to print nothing.
    virtual QString pdfFileForNoPrinter(const QString& suggestedName) = 0;
    // A file, picture or printer error (the operation has ended).
    virtual void error(const QString& text) = 0;
    // Something the operator should know about pages that were printed (a logo left out).
    virtual void notice(const QString& text) = 0;
};

struct PrintOutcome {
    int pages = 0;   // pages printed or written
    QString printer; // the printer used, or empty
    QString pdf;     // the PDF file written, or empty
    QString logoNote; // the logo could not be loaded and the pages were printed without it: why
};

// Where the pages go: a PDF file when `pdf` is given, else `printer` (the default printer when empty).
struct PrintDestination {
    QString printer;
    QString pdf;
};

// Print and Exit: saves the comment to logo.tmp, reads print.tmp, loads the logo and prints the pages.
// With no printer installed it asks for a PDF file. Every failure goes to `questions.error` and nothing
// is printed. A logo that cannot be loaded (missing, no picture) is no failure: the pages are printed
// without it and `questions.notice` says so.
// `whole`: the library's whole texts of the program's tracks (buildProgramPages).
PrintOutcome printProgram(const Installation& installation, const PrintOptions& options,
                          const QString& logoPath, PrintQuestions& questions,
                          const PrintDestination& destination = {}, const WholeTexts& whole = {});

} // namespace veltra::print
