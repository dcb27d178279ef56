/*
 * Lays history entries out as report pages. layoutReport walks the entries in order, puts a
 * headingLine before every change of kind, and closes a page once it holds more than
 * kPageLineLimit lines. Every page gets the same title and print label and its own page number.
 */
#include "history/model/historyreport.h"

#include <optional>

namespace veltra::hist {

// Commercials get the customer heading and dashes of 29, 30 and 28 characters in columns p4 to p6;
// every kind other than commercial or jingle gets the music heading.
ReportLine headingLine(quint8 kind) {
    ReportLine l;
    l.heading = true;
    l.p[1] = shelp(kHeadingTitle);
    if (kind == kCommercial) {
        l.p[0] = shelp(kHeadingCommercials);
        l.p[2] = shelp(kHeadingCustomer);
        l.p[3] = QString(29, QLatin1Char('-'));
        l.p[4] = QString(30, QLatin1Char('-'));
        l.p[5] = QString(28, QLatin1Char('-'));
    } else {
        l.p[0] = shelp(kind == kJingle ? kHeadingJingles : kHeadingMusic);
        l.p[2] = shelp(kHeadingArtist);
        l.p[3] = shelp(kHeadingCdTitle);
        l.p[4] = shelp(kHeadingSongwriter);
        l.p[5] = shelp(kHeadingComposer);
    }
    return l;
}

QList<ReportPage> layoutReport(const QList<HistoryRecord>& entries, const ReportSettings& settings) {
    QList<ReportPage> pages;
    const QString epik = reportTitle(settings.selection) + shelp(kTextExecutedAt) +
                         settings.date.toString(settings.shortDateFormat);
    const QString ekd = shelp(kTextPrinted) + settings.printed.toString(settings.shortDateFormat);
    int pageNumber = 1;
    const auto newPage = [&] {
        ReportPage p;
        p.epik = epik;
        p.ekd = ekd;
        p.sel = shelp(kTextPage) + QString::number(pageNumber);
        return p;
    };

    ReportPage page = newPage();
    // It starts empty, so the first entry always gets a heading.
    std::optional<quint8> previousKind;
    for (const HistoryRecord& r : entries) {
        if (previousKind != r.EntryKind) page.lines.append(headingLine(r.EntryKind));
        ReportLine entry;
        entry.p = {
            playTimeText(r, settings.longTimeFormat), r.Title, r.Artist, r.Diskos, r.Stixoyrgos, r.Synueths};
        page.lines.append(entry);
        previousKind = r.EntryKind;
        // The check runs after the entry is appended, so a page closes at 66 lines, or 67 when the
        // entry came with a heading. previousKind carries over, so the next page repeats no
        // heading.
        if (page.lines.size() > kPageLineLimit) {
            pages.append(page);
            ++pageNumber;
            page = newPage();
        }
    }
    // A page is added only when it has lines, so no entries give no pages, and a page that just
    // closed leaves no empty page behind.
    if (!page.lines.isEmpty()) pages.append(page);
    return pages;
}

} // namespace veltra::hist
