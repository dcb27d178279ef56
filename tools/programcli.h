// veltra-program: the program editor from the command line, as a table of subcommands that other
// libraries extend (the wizard and printing add theirs beside the editor's).
//
//   veltra-program [--folder DIR] [--wait SECONDS] SUBCOMMAND ARGUMENTS...
//
// --wait: how long the editor's subcommands wait for the schedule lock while another program holds it
// (0 ... 3600 s, 10 s when not given) before they are refused as busy.
//
// Each subcommand runs the same model as playout's editor pane (playout/editor/programmodel.h) on the
// installation folder (the working directory, or DIR), with the same track limit and messages, and
// writes the schedule files only through the schedule lock and an atomic rewrite, so that it can run
// while playout is on the air. Dates are YYYY-MM-DD; a program kind is "mus" (music) or "spt"
// (commercials).
//
// Exit status: 0 done; 1 refused or failed (the reason on stderr; files keep what they held); 2 wrong
// use; 3 done in part: add and paste write the tracks that fit under the track limit, as the editor
// does, and say on stderr how many were written (import writes all of its file or nothing).
//
// Thread: the one thread of the program.
#pragma once

#include "common/installation.h"
#include "common/libraryrow.h"
#include "common/schedulelock.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace veltra::programcli {

inline constexpr int kDone = 0, kRefused = 1, kWrongUse = 2, kPartial = 3;

// What a subcommand works with.
class Context {
  public:
    explicit Context(QString folder) : m_folder(std::move(folder)) {}

    const QString& folder() const { return m_folder; }
    // How long a change waits for the schedule lock that another program holds.
    std::chrono::milliseconds lockWait() const { return m_lockWait; }
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }
    // The installation; `pin` writes the short date format to radio.ini when it has none yet (any
    // subcommand that writes a schedule file), otherwise nothing is written.
    const Installation& installation(bool pin);
    // The library row of a key; nothing when there is none. Throws LibraryError when the library cannot
    // be read.
    std::optional<LibraryRow> libraryRow(qint32 key);

    // Output: a line on stdout (UTF-8), a message on stderr prefixed with "veltra-program: ".
    void out(const QString& line) const;
    void err(const QString& line) const;

  private:
    QString m_folder;
    std::chrono::milliseconds m_lockWait = kScheduleLockWait;
    std::optional<Installation> m_installation;
    struct Library;
    std::shared_ptr<Library> m_library;
};

struct Subcommand {
    QString name;     // "list"
    QString usage;    // the arguments after the name: "DATE mus|spt"
    QString summary;  // one line for the help
    int minArgs = 0;  // the arguments it needs at least (after the name)
    int maxArgs = -1; // at most; -1 any number
    std::function<int(Context&, const QStringList& args)> run;
};

// The editor's subcommands: list, add, delete, delete-every, delete-everywhere, move, clear, copy, paste,
// copies, import.
QList<Subcommand> editorSubcommands();

// Runs the command line (without the program name) against a table of subcommands; returns the exit
// status. "--help" or no subcommand prints the table.
int run(const QStringList& arguments, const QList<Subcommand>& table);

// Shared argument readers of subcommands: nothing (and a message on stderr) when the text is wrong.
std::optional<QDate> parseDate(Context& c, const QString& text);
std::optional<DayKind> parseKind(Context& c, const QString& text);

} // namespace veltra::programcli
