/*
 * Turns a day's schedule records into the editor's list lines and stores them, under a title and
 * date head, in print.tmp. It then cuts that work file back into printable pages. programListLines
 * numbers the records by their position in the day file, sorts the lines and closes each zone
 * block with a total line. buildProgramPages reads fixed character positions of those lines and
 * treats the blank-led total lines as rule rows. wholeTextsOf maps the same record numbers to
 * library texts, so pages can show titles longer than a line's columns. print.tmp and logo.tmp
 * share one CR LF writer and one reader.
 */
#include "playout/print/programpages.h"

#include "common/codepage.h"
#include "common/recordfile.h"
#include "common/text.h"
#include "playout/wizard/wizardtexts.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace veltra::print {

namespace {

const QString kPrintTmp = QStringLiteral("print.tmp");
const QString kLogoTmp = QStringLiteral("logo.tmp");

// Every line, the last one included, ends with CR LF; readTextFile drops the empty piece this
// leaves after splitting.
QByteArray textFile(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// A file that cannot be opened or read gives nullopt, which callers can tell apart from an empty
// file. A UTF-8 decoding error makes the whole file be decoded again as Windows-1253.
std::optional<QStringList> readTextFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = fromCp1253(bytes);
    // Line ends are normalised before splitting so that CR LF files leave no CR at the end of each
    // line; LF-only files split the same way.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the end of the last line
    return lines;
}

// The playing length of a record as the editor counts it: whole minutes within the hour and seconds.
qint64 blockSeconds(const ScheduleRecord& r) {
    const qint64 ms = qint64(r.end) - qint64(r.start);
    // Anything under a second counts as zero, and whole hours drop out. For example, 3,725,000 ms
    // is 3725 s, and 3725 % 3600 leaves 125 s (2:05). An end before the start gives a negative ms
    // and so 0.
    return ms < 1000 ? 0 : (ms / 1000) % 3600;
}

// Chooses one of two fixed four-byte sequences by whether next is non-zero and decodes it from
// Windows-1253.
QString nextRuleMark(quint8 next) {
    static const char on[] = {'\x2E', '\xB0', '\x20', '\x95'};
    static const char off[] = {'\x97', '\x9B', '\x20', '\x20'};
    return fromCp1253(next != 0 ? on : off, 4);
}

QString totalLine(qint64 seconds) {
    // The leading blanks make the line start with a space, which buildProgramPages reads as a rule
    // row. The seconds wrap at a day before being shown as a clock time.
    return QString(102, QLatin1Char(' ')) + clockText(true, (seconds % 86400) * 1000);
}

} // namespace

QString titleLine(DayKind kind) {
    return wizard::message(15) + QLatin1Char(' ') +
           wizard::message(kind == DayKind::Music ? 13 : 14).left(11);
}

QStringList programListLines(const QList<ScheduleRecord>& records, DayKind kind) {
    struct Line {
        QString text;
        qint64 seconds;
    };
    QList<Line> lines;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const ScheduleRecord& r = records[i];
        // The record number is the 1-based position in the day file, padded to three digits (index
        // 6 gives "007"). It follows the five-character zone, at the characters wholeTextsOf's
        // keys and buildProgramPages' look-up rely on.
        QString text =
            CUtime(false, r.zone) + QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0')) + r.line;
        if (kind == DayKind::Music) text += nextRuleMark(r.next);
        lines.append({text, blockSeconds(r)});
    }
    // Sorting whole lines orders them by zone first and then by record number. stable_sort keeps
    // the day file's order for identical lines.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.text < b.text; });
    QStringList out;
    qint64 sum = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A change in the first five characters (the zone) closes the block before: its summed
        // length goes out as a total line and the sum restarts. Lines at 08:00, 08:00 and 09:00
        // get a total after the second line.
        if (i > 0 && lines[i].text.left(5) != lines[i - 1].text.left(5)) {
            out.append(totalLine(sum));
            sum = 0;
        }
        out.append(lines[i].text);
        sum += lines[i].seconds;
    }
    // The last block gets its total too; with no records there are no lines at all.
    if (!lines.isEmpty()) out.append(totalLine(sum));
    return out;
}

void writePrintTmp(const Installation& installation, DayKind kind, const QDate& date,
                   const QStringList& lines) {
    // The two head lines are the title and the date in the installation's short form;
    // buildProgramPages takes them as work[0] and work[1].
    QStringList work{titleLine(kind), installation.shortDate(date)};
    work += lines;
    writeFileAtomically(installation.path(kPrintTmp), textFile(work));
}

std::optional<QStringList> readPrintTmp(const Installation& installation) {
    return readTextFile(installation.path(kPrintTmp));
}

std::optional<QStringList> loadComment(const Installation& installation) {
    return readTextFile(installation.path(kLogoTmp));
}

void saveComment(const Installation& installation, const QStringList& lines) {
    writeFileAtomically(installation.path(kLogoTmp), textFile(lines));
}

WholeTexts wholeTextsOf(const QList<ScheduleRecord>& records, const std::vector<LibraryRow>& rows) {
    // The pointers into rows are used only within this call. A key that appears twice in rows
    // keeps its last row, since insert replaces.
    QHash<qint32, const LibraryRow*> byKey;
    for (const LibraryRow& row : rows)
        byKey.insert(row.Aa, &row);
    WholeTexts out;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (const LibraryRow* row = byKey.value(records[i].key))
            out.insert(int(i + 1), PlayTexts{row->Title, row->Artist});
    return out;
}

QList<ProgramPage> buildProgramPages(const QStringList& work, const PrintOptions& options,
                                     const QString& shortDateFormat, const WholeTexts& whole) {
    const QString head = work.value(0);
    QString dateText = work.value(1);
    // The chosen dates replace the work file's date line only when From is set. With To as well,
    // the text becomes "from - to" in the short date format.
    if (options.fromChecked) {
        dateText = options.from.toString(shortDateFormat);
        if (options.toChecked) dateText += QStringLiteral(" - ") + options.to.toString(shortDateFormat);
    }
    const QString rule(51, QLatin1Char('-'));
    QList<ProgramPage> pages;
    // Reading starts after the two head lines. number runs on across pages, so page two continues
    // the count of page one.
    qsizetype index = 2;
    int number = 1;
    // The do-while gives one page even when the work file has nothing past its head.
    do {
        ProgramPage page;
        page.title = head + QStringLiteral(" (") + dateText + QLatin1Char(')');
        page.pageLabel = QStringLiteral("Σελίδα %1").arg(pages.size() + 1);
        if (options.commentChecked) page.comment = options.comment;
        while (index < work.size() && page.rows.size() < kRowsPerPage) {
            const QString& line = work[index++];
            ProgramRow row;
            // Empty lines and total lines (which begin with blanks) become rule rows and take no
            // number.
            if (line.isEmpty() || line.startsWith(QLatin1Char(' '))) {
                row.rule = true;
                row.aa = row.vra = QStringLiteral("---------");
                row.titlos = row.artist = row.kind = rule;
            } else {
                row.aa = QString::number(number++);
                // Fields are cut at fixed character positions: zone 0-4, record number 5-7, title
                // 8-35, artist or customer 36-53, kind 54-63. mid gives empty or partial fields on
                // shorter lines.
                row.vra = line.mid(0, 5).trimmed();
                row.titlos = line.mid(8, 28).trimmed();
                row.artist = line.mid(36, 18).trimmed();
                // The record number at characters 5-7 looks up the library texts, and wholeOrCut
                // gets the untrimmed cut field.
                if (const auto w = whole.constFind(line.mid(5, 3).toInt()); w != whole.cend()) {
                    row.titlos = wholeOrCut(line.mid(8, 28), w->title);
                    row.artist = wholeOrCut(line.mid(36, 18), w->artist);
                }
                row.kind = line.mid(54, 10).trimmed();
            }
            page.rows.append(row);
        }
        pages.append(page);
    } while (index < work.size());
    return pages;
}

} // namespace veltra::print
