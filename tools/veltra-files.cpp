// veltra-files: a station engineer's look into the installation's binary files.
//
//   veltra-files dump FILE                 every record as tab-separated text
//   veltra-files name YYYY-MM-DD mus|spt   the day-file name of a date under the current locale
//   veltra-files check FILE                records cut short and impossible values
//
// FILE is a day file (also a backup, undo, copy or wizard file) or a history file. A file named
// history*.kvr or rehearsal*.kvr is a history file; --day or --history overrides the guess, and any
// other file is recognised by its first records.
// Exit status: 0 done (check: no problem), 1 problems found or wrong use, 2 file missing or unreadable.
#include "common/binary.h"
#include "common/brokenpipe.h"
#include "common/daycount.h"
#include "common/history.h"
#include "common/installation.h"
#include "common/recordfile.h"
#include "common/schedule.h"
#include "common/text.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace veltra;

namespace {

// Chooses which record layout a file is read and checked with: day records or history records. It
// comes from --day/--history or from guessKind.
enum class Kind { Day, History };

void out(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
}
// Messages for the user go to stderr, prefixed with the program name, so stdout carries only the
// records or the check report.
void err(const QString& line) {
    std::fputs(qPrintable(QStringLiteral("veltra-files: ") + line + u'\n'), stderr);
}

// Returns 1, the exit status for wrong use; main returns it directly whenever the arguments don't
// match a command.
int usage() {
    std::fputs("usage: veltra-files dump [--day|--history] FILE\n"
               "       veltra-files name YYYY-MM-DD mus|spt\n"
               "       veltra-files check [--day|--history] FILE\n",
               stderr);
    return 1;
}

// Tabs, line breaks and backslashes inside texts are written as \t, \n, \r and \\ so that every
// record stays one line of exactly its columns.
QString cell(const QString& text) {
    QString s;
    for (QChar c : text) {
        // Doubling the backslash keeps the escape reversible. A text holding a real backslash
        // followed by t comes out as \\t, while a real tab comes out as \t.
        if (c == u'\\')
            s += QStringLiteral("\\\\");
        else if (c == u'\t')
            s += QStringLiteral("\\t");
        else if (c == u'\n')
            s += QStringLiteral("\\n");
        else if (c == u'\r')
            s += QStringLiteral("\\r");
        else
            s += c;
    }
    return s;
}

// A history record passes only if all of these hold: its first byte is at most 2, bytes 1-3 are
// zero, PlayDate is a finite whole number between 0 and 2958466 (both exclusive), and PlayTime
// lies in [0, 1).
bool plausibleHistory(const char* p) {
    const double date = bin::getF64(p, history_offset::PlayDate);
    const double time = bin::getF64(p, history_offset::PlayTime);
    return bin::getU8(p, 0) <= 2 && p[1] == 0 && p[2] == 0 && p[3] == 0 && std::isfinite(date) &&
           date == std::floor(date) && date > 0 && date < 2958466 && time >= 0 && time < 1;
}

// The file name decides first, so a .mus or .spt file is a day file even if its bytes look like
// history. Only other names fall through to the content test.
Kind guessKind(const QString& path, const QByteArray& bytes) {
    const QString name = QFileInfo(path).fileName().toLower();
    if ((name.startsWith(QLatin1String("history")) || name.startsWith(QLatin1String("rehearsal"))) &&
        name.endsWith(QLatin1String(".kvr")))
        return Kind::History;
    if (name.endsWith(QLatin1String(".mus")) || name.endsWith(QLatin1String(".spt"))) return Kind::Day;
    // Both sizes divide a day file's (344 = 2 × 172): look at the first records.
    const qsizetype n = std::min<qsizetype>(bytes.size() / kHistoryRecordSize, 8);
    // A file shorter than one history record has nothing to test and is taken as a day file.
    if (n == 0) return Kind::Day;
    // One implausible record among the first up to eight makes it a day file. For example, a
    // 1000-byte file gives n = min(1000 / 172, 8) = 5 records, and all five must pass for History.
    for (qsizetype i = 0; i < n; ++i)
        if (!plausibleHistory(bytes.constData() + i * kHistoryRecordSize)) return Kind::Day;
    return Kind::History;
}

// A zone is a fraction of a day, and a non-finite one prints as "-". Otherwise it is turned into
// milliseconds of the day and shown as a clock time.
QString zoneText(double zone) {
    if (!std::isfinite(zone)) return QStringLiteral("-");
    return clockText(false, msOfDayCount(zone));
}

// The columns follow the day header printed by dump. The record number is 1-based, and the file
// and line texts are escaped with cell.
QString dayLine(qint64 i, const ScheduleRecord& r) {
    return QStringList{
        QString::number(i + 1), QString::number(r.key),   zoneText(r.zone),       QString::number(r.next),
        cell(r.file),           QString::number(r.start), QString::number(r.end), cell(r.line)}
        .join(u'\t');
}

// An invalid date or a non-finite time prints as "-", so each record still gives exactly nine
// columns matching the history header.
QString historyLine(const HistoryRecord& r) {
    const QDate date = r.date();
    const QString dateText =
        date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("-");
    const QString timeText =
        std::isfinite(r.PlayTime)
            ? QTime::fromMSecsSinceStartOfDay(int(r.msOfDay())).toString(QStringLiteral("HH:mm:ss.zzz"))
            : QStringLiteral("-");
    return QStringList{QString::number(r.EntryKind),
                       QString::number(r.Aa),
                       dateText,
                       timeText,
                       cell(r.Title),
                       cell(r.Artist),
                       cell(r.Diskos),
                       cell(r.Stixoyrgos),
                       cell(r.Synueths)}
        .join(u'\t');
}

// The problems of one record, as texts.
QStringList dayProblems(const char* p) {
    // Every problem of the record is collected rather than stopping at the first, and check counts
    // each one separately.
    QStringList found;
    const ScheduleRecord r = decodeScheduleRecord(p);
    // The minute test runs only on a zone already within [0, 1). For example, 0.5 × 1440 = 720
    // passes, while 0.5003 × 1440 = 720.432 is reported. The 1e-6 tolerance absorbs floating-point
    // rounding.
    if (!std::isfinite(r.zone) || r.zone < 0 || r.zone >= 1)
        found << QStringLiteral("zone %1 is no time of day").arg(r.zone);
    else if (std::fabs(r.zone * 1440 - std::round(r.zone * 1440)) > 1e-6)
        found << QStringLiteral("zone %1 is not a whole minute").arg(r.zone);
    if (r.next > 1) found << QStringLiteral("next rule %1 (0 or 1 expected)").arg(r.next);
    if (r.key <= 0) found << QStringLiteral("key %1 is no library key").arg(r.key);
    if (r.start < 0) found << QStringLiteral("start %1 ms is negative").arg(r.start);
    if (r.end < r.start) found << QStringLiteral("end %1 ms is before start %2 ms").arg(r.end).arg(r.start);
    // The length is read from the raw bytes at the line's offset and compared with
    // kScheduleLineCapacity.
    if (bin::storedLength(p, schedule_offset::line) > kScheduleLineCapacity)
        found << QStringLiteral("line length %1 exceeds %2")
                     .arg(bin::storedLength(p, schedule_offset::line))
                     .arg(kScheduleLineCapacity);
    if (r.file.isEmpty()) found << QStringLiteral("no file");
    return found;
}

QStringList historyProblems(const char* p) {
    QStringList found;
    const HistoryRecord r = decodeHistoryRecord(p);
    if (r.EntryKind > 2) found << QStringLiteral("kind %1 (0, 1 or 2 expected)").arg(r.EntryKind);
    // Bytes 1-3 and 169-171 of a history record must all be zero. Bytes 1-3 are the same ones
    // plausibleHistory requires.
    if (p[1] || p[2] || p[3] || p[169] || p[170] || p[171])
        found << QStringLiteral("reserved bytes not zero");
    // The date must be a whole number that also converts to a valid QDate. A whole number outside
    // the calendar's range still fails.
    if (!std::isfinite(r.PlayDate) || r.PlayDate != std::floor(r.PlayDate) || !r.date().isValid())
        found << QStringLiteral("date %1 is no calendar day").arg(r.PlayDate);
    if (!std::isfinite(r.PlayTime) || r.PlayTime < 0 || r.PlayTime >= 1)
        found << QStringLiteral("time %1 is no time of day").arg(r.PlayTime);
    // The table drives one length check per text field. Its names are what the messages show, not
    // the field names.
    const struct {
        int offset, capacity;
        const char* name;
    } strings[] = {{history_offset::Title, kHistoryTitleCapacity, "title"},
                   {history_offset::Artist, kHistoryArtistCapacity, "artist"},
                   {history_offset::Diskos, kHistoryDiskosCapacity, "CD title"},
                   {history_offset::Stixoyrgos, kHistoryStixoyrgosCapacity, "songwriter"},
                   {history_offset::Synueths, kHistorySynuethsCapacity, "composer"}};
    for (const auto& s : strings)
        if (bin::storedLength(p, s.offset) > s.capacity)
            found << QStringLiteral("%1 length %2 exceeds %3")
                         .arg(QLatin1String(s.name))
                         .arg(bin::storedLength(p, s.offset))
                         .arg(s.capacity);
    return found;
}

// The record size is kept beside the contents because dump and check step through the records by
// it.
struct Opened {
    Kind kind;
    RecordFileContents contents;
    int size;
};

// Each failure prints its own message and returns nullopt, which dump and check turn into exit
// status 2.
std::optional<Opened> open(const QString& path, std::optional<Kind> forced) {
    const QFileInfo info(path);
    if (!info.exists()) {
        err(QStringLiteral("%1: no such file").arg(path));
        return std::nullopt;
    }
    // Read as history-sized records first to guess, then as the kind's own records.
    const auto raw = readRecordFile(path, 1);
    // A directory is rejected here with "cannot read it", after the first read attempt.
    if (!raw || info.isDir()) {
        err(QStringLiteral("%1: cannot read it").arg(path));
        return std::nullopt;
    }
    // A forced kind skips the guess entirely, including the name rules.
    const Kind kind = forced ? *forced : guessKind(path, raw->records);
    const int size = kind == Kind::Day ? kScheduleRecordSize : kHistoryRecordSize;
    // The file is read again at the chosen kind's record size, so count and tail describe records
    // of that layout.
    const auto contents = readRecordFile(path, size);
    if (!contents) {
        err(QStringLiteral("%1: cannot read it").arg(path));
        return std::nullopt;
    }
    return Opened{kind, *contents, size};
}

// A record cut short at the end is only warned about on stderr. dump still returns 0.
int dump(const QString& path, std::optional<Kind> forced) {
    const auto f = open(path, forced);
    if (!f) return 2;
    if (f->kind == Kind::Day)
        out(QStringLiteral("record\tkey\tzone\tnext\tfile\tstart\tend\tline"));
    else
        out(QStringLiteral("kind\tkey\tdate\ttime\ttitle\tartist\tcd\tsongwriter\tcomposer"));
    for (qint64 i = 0; i < f->contents.count; ++i) {
        // Record i starts at byte i × size within the records read by open.
        const char* p = f->contents.records.constData() + i * f->size;
        out(f->kind == Kind::Day ? dayLine(i, decodeScheduleRecord(p)) : historyLine(decodeHistoryRecord(p)));
    }
    if (f->contents.tail)
        err(QStringLiteral("%1: the last %2 bytes are a record cut short (ignored)")
                .arg(path)
                .arg(f->contents.tail));
    return 0;
}

// Every problem goes to stdout as one line, followed by a summary. Any problem at all makes the
// exit status 1.
int check(const QString& path, std::optional<Kind> forced) {
    const auto f = open(path, forced);
    if (!f) return 2;
    int problems = 0;
    for (qint64 i = 0; i < f->contents.count; ++i) {
        const char* p = f->contents.records.constData() + i * f->size;
        const QStringList found = f->kind == Kind::Day ? dayProblems(p) : historyProblems(p);
        for (const QString& what : found)
            out(QStringLiteral("%1: record %2: %3").arg(path).arg(i + 1).arg(what));
        problems += int(found.size());
    }
    // A cut-short tail counts as one problem and is numbered after the last full record. For
    // example, 3 day records plus 100 bytes reports "record 4 cut short: 100 of 344 bytes".
    if (f->contents.tail) {
        out(QStringLiteral("%1: record %2 cut short: %3 of %4 bytes")
                .arg(path)
                .arg(f->contents.count + 1)
                .arg(f->contents.tail)
                .arg(f->size));
        ++problems;
    }
    // Too many day records counts as one more problem, however far the count exceeds
    // kMaxDayRecords.
    if (f->kind == Kind::Day && f->contents.count > kMaxDayRecords) {
        out(QStringLiteral("%1: %2 records; only the first %3 are played")
                .arg(path)
                .arg(f->contents.count)
                .arg(kMaxDayRecords));
        ++problems;
    }
    out(QStringLiteral("%1: %2 file, %3 records, %4 problem(s)")
            .arg(path, f->kind == Kind::Day ? QStringLiteral("day") : QStringLiteral("history"))
            .arg(f->contents.count)
            .arg(problems));
    return problems ? 1 : 0;
}

// Bad input gives exit status 1 with a message. The printed name depends on the short date format
// derived from the system locale.
int name(const QString& dateText, const QString& kindText) {
    const QDate date = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        err(QStringLiteral("\"%1\" is no date (YYYY-MM-DD)").arg(dateText));
        return 1;
    }
    if (kindText != QLatin1String("mus") && kindText != QLatin1String("spt")) {
        err(QStringLiteral("\"%1\" is no program kind (mus or spt)").arg(kindText));
        return 1;
    }
    // The folder "." is passed only to build the Installation. The result is just the name,
    // printed, and no file is opened.
    const Installation inst(QStringLiteral("."), Installation::deriveShortDateFormat(QLocale::system()));
    out(inst.dayFileName(date, kindText == QLatin1String("mus") ? DayKind::Music : DayKind::Commercials));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    veltra::ignoreBrokenPipes(); // a peer closing a socket never ends the program
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    std::optional<Kind> forced;
    // A kind flag is recognised only directly after the command, and at most one is taken.
    if (!args.isEmpty() && args.first() == QLatin1String("--day"))
        forced = Kind::Day, args.removeFirst();
    else if (!args.isEmpty() && args.first() == QLatin1String("--history"))
        forced = Kind::History, args.removeFirst();

    if (command == QLatin1String("dump") && args.size() == 1) return dump(args[0], forced);
    if (command == QLatin1String("check") && args.size() == 1) return check(args[0], forced);
    // name accepts no kind flag. Passing --day or --history with it falls through to usage.
    if (command == QLatin1String("name") && args.size() == 2 && !forced) return name(args[0], args[1]);
    return usage();
}
