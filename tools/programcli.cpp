/*
 * Runs veltra-program. run strips leading --folder and --wait options, finds the subcommand by
 * name in a table, checks its argument count and calls it with a Context that opens the
 * installation and the library on first use. Each editor subcommand parses its date and kind,
 * opens a Session (a ProgramModel with no engine and no undo copy), and drives the same click
 * methods as the editor pane. finish and finishAdding turn the EditorResult into an exit status.
 * import checks every line of its file before any model is built, and any problem means nothing is
 * written.
 */
#include "tools/programcli.h"

#include "common/library.h"
#include "common/openfile.h"
#include "common/schedule.h"
#include "common/schedulelock.h"
#include "common/text.h"
#include "playout/editor/programmodel.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>

namespace veltra::programcli {

using editor::EditorResult;
using editor::Fhelp;
using editor::NoEngineHost;
using editor::ProgramModel;

// ---- context ----

struct Context::Library {
    // The database is opened read-only; Context builds this on the first libraryRow call and keeps
    // it for the rest of the run.
    explicit Library(const QString& folder) : db(folder, LibraryDatabase::Access::ReadOnly) {}
    LibraryDatabase db;
};

// Only the first call decides how the installation is opened: a later call with a different `pin`
// gets back the one already opened.
const Installation& Context::installation(bool pin) {
    if (!m_installation)
        m_installation = pin ? Installation::open(m_folder) : Installation::openReadOnly(m_folder);
    return *m_installation;
}

// Every lookup after the first reuses the same open database.
std::optional<LibraryRow> Context::libraryRow(qint32 key) {
    if (!m_library) m_library = std::make_shared<Library>(m_folder);
    return m_library->db.row(key);
}

// Appends the newline before converting to UTF-8, so each call writes exactly one line.
void Context::out(const QString& line) const {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
}

void Context::err(const QString& line) const {
    std::fputs((QStringLiteral("veltra-program: ") + line + u'\n').toUtf8().constData(), stderr);
}

// Both tests are needed: the pattern demands exactly four, two and two digits, and isValid refuses
// a well-shaped but impossible day such as 1999-02-30.
std::optional<QDate> parseDate(Context& c, const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (!shape.match(text).hasMatch() || !d.isValid()) {
        c.err(QStringLiteral("\"%1\" is no date; dates are written YYYY-MM-DD").arg(text));
        return std::nullopt;
    }
    return d;
}

// Only the exact lowercase words are accepted; "MUS" or "music" is refused with a message.
std::optional<DayKind> parseKind(Context& c, const QString& text) {
    if (text == QLatin1String("mus")) return DayKind::Music;
    if (text == QLatin1String("spt")) return DayKind::Commercials;
    c.err(QStringLiteral("\"%1\" is no program kind; use mus (music) or spt (commercials)").arg(text));
    return std::nullopt;
}

namespace {

// The model on the program of a date and kind, for a command-line run: no engine, and no undo copy (a
// command-line change would otherwise replace the undo copy of an editor that is open in playout).
struct Session {
    // Declared before `model`, so the host is built first and is still alive when the model is
    // constructed with it.
    NoEngineHost host;
    ProgramModel model;
    // Undo and the lock wait are set before show loads the program of this date and kind.
    Session(Context& c, bool pin, const QDate& date, DayKind kind) : model(c.installation(pin), host) {
        model.setUndoSetting(false);
        model.setLockWait(c.lockWait()); // no tick waits here
        model.show(date, kind);
    }
};

// A result as the command line shows it: a message on stderr; done when nothing was said, else refused.
int finish(Context& c, const EditorResult& r) {
    // Any shown message counts as a refusal (exit 1); a silent result is done (exit 0).
    if (!r.shows()) return kDone;
    // Carriage returns in editor messages become newlines, so a message of several lines prints as
    // several lines on stderr.
    c.err(QString(r.message).replace(u'\r', u'\n'));
    return kRefused;
}

// The same for adding `given` tracks (-1: as many as a copy file holds): when the track limit stopped
// the adding after some were written, it says how many were and is done in part.
int finishAdding(Context& c, const EditorResult& r, qsizetype given) {
    // Partial only when a message was shown, the program changed and at least one record was
    // added; say 10 keys, 7 fit: the message, then "7 of 10 tracks were written", exit 3. Every
    // other result goes through finish.
    if (!r.shows() || !r.changed || r.added <= 0) return finish(c, r);
    c.err(QString(r.message).replace(u'\r', u'\n'));
    if (given >= 0)
        c.err(QStringLiteral("%1 of %2 tracks were written; the rest did not fit").arg(r.added).arg(given));
    else
        c.err(QStringLiteral("%1 tracks were written; the rest did not fit").arg(r.added));
    return kPartial;
}

// The largest import file read (a day holds 500 tracks of a line each).
constexpr qint64 kMaxImportBytes = 1 << 20;

struct Program {
    QDate date;
    DayKind kind;
};

// Reads args[at] as the date and args[at + 1] as the kind; a missing argument reads as an empty
// string, which fails to parse and reports itself.
std::optional<Program> program(Context& c, const QStringList& args, int at) {
    const auto d = parseDate(c, args.value(at));
    if (!d) return std::nullopt;
    const auto k = parseKind(c, args.value(at + 1));
    if (!k) return std::nullopt;
    return Program{*d, *k};
}

// `what` names the expected thing in the error message; the key is not checked against the library
// here.
std::optional<qint32> parseKey(Context& c, const QString& text, const char* what = "library key") {
    bool ok = false;
    const qint32 key = text.toInt(&ok);
    if (!ok) {
        c.err(QStringLiteral("\"%1\" is no %2").arg(text, QLatin1String(what)));
        return std::nullopt;
    }
    return key;
}

// The line of record number `text` (from 1, as the list shows it) selected in the model.
bool selectRecord(Context& c, ProgramModel& m, const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    const int line = ok ? m.lineOfRecord(n - 1) : -1;
    if (line < 0) {
        c.err(QStringLiteral("the program of %1 has no record %2 (it has %3)")
                  .arg(m.date().toString(Qt::ISODate), text)
                  .arg(m.noym()));
        return false;
    }
    m.listaClick(line);
    return true;
}

// Exactly two digits on each side, so "7:05" is refused; the range check refuses values such as
// "24:00" or "10:60".
std::optional<std::pair<int, int>> parseZone(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^(\\d{2}):(\\d{2})$"));
    const auto match = shape.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int h = match.captured(1).toInt(), m = match.captured(2).toInt();
    if (h > 23 || m > 59) return std::nullopt;
    return std::pair{h, m};
}

// Opens the installation without pinning, so listing never writes radio.ini.
int listCommand(Context& c, const QStringList& args) {
    const auto p = program(c, args, 0);
    if (!p) return kWrongUse;
    Session s(c, false, p->date, p->kind);
    for (const QString& line : s.model.listaTexts())
        c.out(line);
    c.out(QStringLiteral("Total tracks: %1").arg(s.model.noym()));
    return kDone;
}

// Options and keys may come in any order after DATE and KIND; a repeated --zone keeps the last
// value. Only `hour` is checked later, because parseZone sets both together.
int addCommand(Context& c, const QStringList& args) {
    const auto p = program(c, args, 0);
    if (!p) return kWrongUse;
    int hour = -1, minute = -1; // the zone; -1 until given
    bool random = false;
    QList<qint32> keys;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--zone")) {
            // ++i consumes the value; if --zone is the last argument, the value is empty and the
            // zone is refused.
            const auto zone = parseZone(args.value(++i));
            if (zone) {
                hour = zone->first;
                minute = zone->second;
            } else {
                c.err(QStringLiteral("--zone needs a time of day HH:MM, not \"%1\"").arg(args.value(i)));
                return kWrongUse;
            }
        } else if (args[i] == QLatin1String("--random")) {
            random = true;
        } else {
            const auto key = parseKey(c, args[i]);
            if (!key) return kWrongUse;
            keys << *key;
        }
    }
    if (hour < 0 || keys.isEmpty()) {
        c.err(QStringLiteral("add needs --zone HH:MM and at least one library key"));
        return kWrongUse;
    }
    if (random && p->kind != DayKind::Music) {
        c.err(QStringLiteral("--random is a rule of music programs only"));
        return kWrongUse;
    }
    QList<LibraryRow> rows;
    QStringList missing;
    // Every key is looked up before a Session exists, so one unknown key refuses the command
    // without touching the program. A repeated key is added once for each time it is given.
    for (const qint32 key : keys) {
        const auto row = c.libraryRow(key);
        if (row)
            rows << *row;
        else
            missing << QString::number(key);
    }
    if (!missing.isEmpty()) {
        c.err(QStringLiteral("no library row has the key %1; nothing was added")
                  .arg(missing.join(QStringLiteral(", "))));
        return kRefused;
    }
    // Pinned, because this writes. The random switch is clicked once on the fresh model before
    // addRows, so the rows are added with it.
    Session s(c, true, p->date, p->kind);
    s.model.setZone(hour, minute);
    if (random) s.model.randomINClick();
    return finishAdding(c, s.model.addRows(rows), rows.size());
}

// `every` picks DELallClick (every record of the selected record's track) over DELtrackClick (the
// selected record only).
int deleteCommand(Context& c, const QStringList& args, bool every) {
    const auto p = program(c, args, 0);
    if (!p) return kWrongUse;
    Session s(c, true, p->date, p->kind);
    if (!selectRecord(c, s.model, args[2])) return kRefused;
    return finish(c, every ? s.model.DELallClick() : s.model.DELtrackClick());
}

// No Session here: no program is shown, but the model gets the same undo and lock-wait settings
// before deleteEverywhere runs.
int deleteEverywhereCommand(Context& c, const QStringList& args) {
    const auto key = parseKey(c, args[0]);
    if (!key) return kWrongUse;
    NoEngineHost host;
    ProgramModel model(c.installation(true), host);
    model.setUndoSetting(false);
    model.setLockWait(c.lockWait());
    return finish(c, model.deleteEverywhere(*key));
}

int moveCommand(Context& c, const QStringList& args) {
    const auto p = program(c, args, 0);
    if (!p) return kWrongUse;
    // args[3] exists because move requires exactly four arguments.
    const QString way = args[3];
    if (way != QLatin1String("up") && way != QLatin1String("down")) {
        c.err(QStringLiteral("move takes up or down, not \"%1\"").arg(way));
        return kWrongUse;
    }
    Session s(c, true, p->date, p->kind);
    if (!selectRecord(c, s.model, args[2])) return kRefused;
    const bool up = way == QLatin1String("up");
    // The model's command flags for the selected record are checked first, so an impossible move
    // gets a message that names first or last instead of the editor's result.
    if (up ? !s.model.commands().GOup : !s.model.commands().GOdown) {
        c.err(QStringLiteral("record %1 is the %2 of its zone block and cannot move %3")
                  .arg(args[2], up ? QStringLiteral("first") : QStringLiteral("last"), way));
        return kRefused;
    }
    // GOdownClick takes 0 for up and 2 for down.
    return finish(c, s.model.GOdownClick(up ? 0 : 2));
}

int clearCommand(Context& c, const QStringList& args) {
    const auto p = program(c, args, 0);
    if (!p) return kWrongUse;
    Session s(c, true, p->date, p->kind);
    // With no records and no day file there is nothing to clear, so it is done without writing.
    if (s.model.noym() == 0 && !QFile::exists(s.model.dayFilePath())) return kDone; // nothing to delete
    if (s.model.noym() == 0) s.model.BUTTONScon(true); // an empty file is deleted as well
    return finish(c, s.model.LresetClick());
}

int copyCommand(Context& c, const QStringList& args) {
    const auto p = program(c, args, 0);
    if (!p) return kWrongUse;
    Session s(c, true, p->date, p->kind);
    return finish(c, s.model.COPYto(args[2]));
}

int pasteCommand(Context& c, const QStringList& args) {
    // paste takes NAME first, so the date and kind are read from index 1.
    const auto p = program(c, args, 1);
    if (!p) return kWrongUse;
    Session s(c, true, p->date, p->kind);
    // Given −1, because the number of tracks in the copy file is unknown here.
    return finishAdding(c, s.model.ADDmanyTRACKS(args[0]), -1);
}

// Read-only: lists the copy file names from TEpilogh, one per line.
int copiesCommand(Context& c, const QStringList&) {
    NoEngineHost host;
    ProgramModel model(c.installation(false), host);
    for (const QString& name : model.TEpilogh())
        c.out(name);
    return kDone;
}

int importCommand(Context& c, const QStringList& args) {
    const auto p = program(c, args, 0);
    if (!p) return kWrongUse;
    // A regular file only (a FIFO or a device is refused, never waited on), of a sane size.
    QFile file;
    QString why;
    if (!openRegularForReading(file, args[2], &why)) {
        c.err(QStringLiteral("cannot read %1: %2").arg(args[2], why));
        return kRefused;
    }
    // Reading one byte past the limit tells a file of exactly 1048576 bytes (accepted) from a
    // larger one (refused), without reading a large file whole.
    const QByteArray bytes = file.read(kMaxImportBytes + 1);
    if (bytes.size() > kMaxImportBytes) {
        c.err(QStringLiteral("%1 is larger than %2 bytes, more than a day's program; nothing was written")
                  .arg(args[2])
                  .arg(kMaxImportBytes));
        return kRefused;
    }
    // Lines are split on \n and a trailing \r is chopped, so CRLF files work; blank lines are
    // skipped but still counted in the line numbers shown.
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    QList<ScheduleRecord> records;
    QStringList problems;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        const QStringList f = line.split(u'\t');
        const QString where = QStringLiteral("%1 line %2").arg(args[2]).arg(i + 1);
        const auto zone = parseZone(f.value(0));
        bool okKey = false;
        const qint32 key = f.value(1).toInt(&okKey);
        // A third field must be exactly "random": "08:30<TAB>42" and "08:30<TAB>42<TAB>random"
        // pass, while "08:30<TAB>42<TAB>RANDOM" is a bad line.
        const bool random = f.size() == 3 && f[2] == QLatin1String("random");
        if (f.size() < 2 || f.size() > 3 || !zone || !okKey || (f.size() == 3 && !random)) {
            problems << where + QStringLiteral(": not \"HH:MM<TAB>KEY\" or \"HH:MM<TAB>KEY<TAB>random\": ") +
                            line;
            continue;
        }
        if (random && p->kind != DayKind::Music) {
            problems << where + QStringLiteral(": random is a rule of music programs only");
            continue;
        }
        std::optional<LibraryRow> row;
        // A library that cannot be read stops the import at once instead of being collected as a
        // line problem.
        try {
            row = c.libraryRow(key);
        } catch (const std::exception& e) {
            c.err(QString::fromUtf8(e.what()));
            return kRefused;
        }
        if (!row) {
            problems << where + QStringLiteral(": no library row has the key %1").arg(key);
            continue;
        }
        records << SETaTRACK(*row, ZEROfill(zone->first), ZEROfill(zone->second + 100), random);
    }
    // All problems are printed before refusing, so one bad line anywhere means nothing of the file
    // is written.
    if (!problems.isEmpty()) {
        for (const QString& problem : problems)
            c.err(problem);
        c.err(QStringLiteral("nothing of %1 was written").arg(args[2]));
        return kRefused;
    }
    if (records.isEmpty()) {
        c.err(QStringLiteral("%1 names no track").arg(args[2]));
        return kRefused;
    }
    Session s(c, true, p->date, p->kind);
    const EditorResult r = s.model.addRecords(records, true); // all or nothing
    // A refused add also states how many tracks were offered; finish then prints the model's own
    // message and returns 1.
    if (r.shows() && !r.changed)
        c.err(QStringLiteral("nothing of %1 was written (%2 tracks)").arg(args[2]).arg(records.size()));
    return finish(c, r);
}

} // namespace

// minArgs and maxArgs count the arguments after the name. add needs four at least (date, kind,
// --zone and its time), and addCommand itself checks for a key. The two delete entries share
// deleteCommand and differ only in the `every` flag.
QList<Subcommand> editorSubcommands() {
    return {
        {QStringLiteral("list"), QStringLiteral("DATE mus|spt"),
         QStringLiteral("the editor's lines of a program, the zone totals included"), 2, 2, listCommand},
        {QStringLiteral("add"), QStringLiteral("DATE mus|spt --zone HH:MM [--random] KEY..."),
         QStringLiteral("add library tracks at a zone (at the track limit: those that fit, exit 3)"), 4, -1,
         addCommand},
        {QStringLiteral("delete"), QStringLiteral("DATE mus|spt RECORD"),
         QStringLiteral("delete the record with this number (as listed)"), 3, 3,
         [](Context& c, const QStringList& a) { return deleteCommand(c, a, false); }},
        {QStringLiteral("delete-every"), QStringLiteral("DATE mus|spt RECORD"),
         QStringLiteral("delete every record of this record's track from the program"), 3, 3,
         [](Context& c, const QStringList& a) { return deleteCommand(c, a, true); }},
        {QStringLiteral("delete-everywhere"), QStringLiteral("KEY"),
         QStringLiteral("delete a track from every program of today and later and from the copies"), 1, 1,
         deleteEverywhereCommand},
        {QStringLiteral("move"), QStringLiteral("DATE mus|spt RECORD up|down"),
         QStringLiteral("move a record inside its zone block"), 4, 4, moveCommand},
        {QStringLiteral("clear"), QStringLiteral("DATE mus|spt"), QStringLiteral("delete the program"), 2, 2,
         clearCommand},
        {QStringLiteral("copy"), QStringLiteral("DATE mus|spt NAME"),
         QStringLiteral("copy the program to the copy file NAME"), 3, 3, copyCommand},
        {QStringLiteral("paste"), QStringLiteral("NAME DATE mus|spt"),
         QStringLiteral("append the copy file NAME to the program (at the track limit: what fits, exit 3)"),
         3, 3, pasteCommand},
        {QStringLiteral("copies"), QString(), QStringLiteral("the copy files"), 0, 0, copiesCommand},
        {QStringLiteral("import"), QStringLiteral("DATE mus|spt FILE"),
         QStringLiteral(
             "add the tracks of FILE, lines \"HH:MM<TAB>KEY[<TAB>random]\"; a bad line or more than "
             "fit: nothing is written"),
         3, 3, importCommand},
    };
}

namespace {

// Prints the general help, then each subcommand's name and usage with its summary on an indented
// line.
void printUsage(const QList<Subcommand>& table, FILE* to) {
    QString text =
        QStringLiteral("usage: veltra-program [--folder DIR] [--wait SECONDS] SUBCOMMAND ...\n"
                       "Dates are YYYY-MM-DD; mus is the music program, spt the commercials program.\n"
                       "--wait: how long the editor's subcommands wait while another program changes the\n"
                       "programs (0 to 3600 seconds, 10 when not given).\n"
                       "Exit status: 0 done, 1 refused (the reason on stderr), 2 wrong use, 3 done in part\n"
                       "(the track limit: stderr says how many tracks were written).\n");
    for (const Subcommand& s : table)
        text += QStringLiteral("  %1 %2\n      %3\n").arg(s.name, s.usage, s.summary);
    std::fputs(text.toUtf8().constData(), to);
}

} // namespace

// Options are read only at the front, in any order and repeatable, with later values winning. A
// missing value, or a --wait outside 0–3600 seconds, prints the usage and returns 2. "--help" or
// "-h" prints to stdout and returns 0; no subcommand at all prints to stderr and returns 2. The
// first table entry with a matching name runs.
int run(const QStringList& arguments, const QList<Subcommand>& table) {
    QStringList args = arguments;
    QString folder = QStringLiteral(".");
    std::optional<int> waitSeconds;
    for (;;) {
        const bool isFolder = args.value(0) == QLatin1String("--folder");
        const bool isWait = args.value(0) == QLatin1String("--wait");
        if (!isFolder && !isWait) break;
        bool ok = args.size() >= 2;
        if (isFolder) {
            folder = args.value(1);
        } else {
            // toInt overwrites the size check, but a missing value is empty and fails to convert,
            // so `ok` still ends false.
            waitSeconds = args.value(1).toInt(&ok);
            ok = ok && *waitSeconds >= 0 && *waitSeconds <= 3600;
        }
        if (!ok) {
            printUsage(table, stderr);
            return kWrongUse;
        }
        args = args.mid(2);
    }
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        printUsage(table, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? kWrongUse : kDone;
    }
    Context c(folder);
    // Without --wait, the Context keeps its default lock wait.
    if (waitSeconds) c.setLockWait(std::chrono::seconds(*waitSeconds));
    const QString name = args.takeFirst();
    for (const Subcommand& s : table) {
        if (s.name != name) continue;
        if (args.size() < s.minArgs || (s.maxArgs >= 0 && args.size() > s.maxArgs)) {
            c.err(QStringLiteral("usage: veltra-program [--folder DIR] %1 %2").arg(s.name, s.usage));
            return kWrongUse;
        }
        // Any exception from a subcommand, such as a library that cannot be read, is reported on
        // stderr and becomes exit 1.
        try {
            return s.run(c, args);
        } catch (const std::exception& e) {
            c.err(QString::fromUtf8(e.what()));
            return kRefused;
        }
    }
    c.err(QStringLiteral("no subcommand \"%1\"").arg(name));
    printUsage(table, stderr);
    return kWrongUse;
}

} // namespace veltra::programcli
