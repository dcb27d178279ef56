// The printed history report as pages of lines, before any drawing: which lines go on which page,
// where the headings stand, and the three labels of each page.
//
// Each line has six column texts (p1 the time or the kind heading, p2 title, p3 artist or customer,
// p4 CD title, p5 songwriter, p6 composer). A heading line opens every change of kind. A page is closed
// as soon as it holds more than 65 lines, so a page has 66 lines, or 67 when the entry that crosses the
// limit comes with a heading; a run of one kind that goes on over a page break gets no new heading.
//
// Thread: any (pure functions).
#pragma once

#include "common/history.h"
#include "history/model/historytexts.h"

#include <QDate>
#include <QList>
#include <QString>
#include <array>

namespace veltra::hist {

inline constexpr int kPageLineLimit = 65; // a page is printed once its line count exceeds this
inline constexpr int kMaxLinesPerPage = 67;

struct ReportLine {
    std::array<QString, 6> p; // p1 ... p6
    bool heading = false;
    bool operator==(const ReportLine&) const = default;
};

struct ReportPage {
    QString epik; // the report title
    QString ekd;  // "Printed: " and the print date
    QString sel;  // "Page: " and the page number
    QList<ReportLine> lines;
};

struct ReportSettings {
    KindSelection selection;
    QDate date;    // the date of the report
    QDate printed; // today
    QString shortDateFormat;
    QString longTimeFormat;
};

// The heading line that opens a run of entries of `kind`.
ReportLine headingLine(quint8 kind);

// The pages for the selected entries, in order of play. No entries give no pages.
QList<ReportPage> layoutReport(const QList<HistoryRecord>& entries, const ReportSettings& settings);

} // namespace veltra::hist
