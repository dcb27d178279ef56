// The text side of program printing: the work file "print.tmp" (title line, date line, the editor's list
// lines), the comment file "logo.tmp", and the pages cut from the work file (60 rows a page, row numbers
// running on across pages and counting tracks only; a total line of the editor's list prints as a rule
// row without a number).
//
// Both work files are UTF-8 text with CR LF line ends, replaced atomically; a comment file that is not
// UTF-8 (written on the station's old system) is read as Windows-1253.
//
// Thread: any (no painting here).
#pragma once

#include "common/history.h"
#include "common/installation.h"
#include "common/schedule.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace veltra::print {

inline constexpr int kRowsPerPage = 60;

// Line 1 of print.tmp: "PROGRAM" and a blank, then "MUSIC" or "COMMERCIALS" cut to 11 characters.
QString titleLine(DayKind kind);

// The lines of the program editor's list for the records of a day file, as the editor lays them out:
// zone "HH:MM", the record number in three digits, the display line, the next-rule mark (music only),
// sorted, with a total line (102 blanks and the block's length HH:MM:SS) after every zone block.
QStringList programListLines(const QList<ScheduleRecord>& records, DayKind kind);

// Print Program: writes print.tmp into the installation folder (title line, date line, the list lines).
// Throws RecordFileError.
void writePrintTmp(const Installation& installation, DayKind kind, const QDate& date,
                   const QStringList& lines);
// The lines of print.tmp; nothing when it cannot be read.
std::optional<QStringList> readPrintTmp(const Installation& installation);

// The comment kept in logo.tmp; nothing when it is missing or cannot be read (the start-up load ignores
// that). saveComment throws RecordFileError.
std::optional<QStringList> loadComment(const Installation& installation);
void saveComment(const Installation& installation, const QStringList& lines);

// The choices of the print dialog.
struct PrintOptions {
    bool fromChecked = false;    // CheckBox2
    QDate from;                  // DateTimePicker1
    bool toChecked = false;      // CheckBox3
    QDate to;                    // DateTimePicker2
    bool commentChecked = false; // CheckBox1
    QStringList comment;         // RichEdit1
};

struct ProgramRow {
    QString aa, vra, titlos, artist, kind; // the five columns
    bool rule = false;                     // a rule row: no number
};

struct ProgramPage {
    QString title;       // QRLabel2: line 1 + " (" + date text + ")"
    QString pageLabel;   // QRLabel3: "Σελίδα n"
    QStringList comment; // QRRichText1: the comment when it is checked, else empty
    QList<ProgramRow> rows;
};

// The library's whole title and artist or customer of the tracks of a program, by record number (characters
// 6-8 of a list line, from 1): a program line holds 28 characters of a title and 18 of an artist or
// customer.
using WholeTexts = QHash<int, PlayTexts>;
// Those of `records` from the library rows of their keys (rows of keys that are gone are simply missing).
WholeTexts wholeTextsOf(const QList<ScheduleRecord>& records, const std::vector<LibraryRow>& rows);

// The pages of a work file (its first two lines the head). At least one page; a work file without
// track lines gives one page without rows. A row prints the whole title and artist or customer of
// `whole` where the line's texts are cuts of them, else the line's own.
QList<ProgramPage> buildProgramPages(const QStringList& work, const PrintOptions& options,
                                     const QString& shortDateFormat, const WholeTexts& whole = {});

} // namespace veltra::print
