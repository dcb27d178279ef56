// The program editor without its widgets: the editor pane `panelL` of the playout window as a model that
// the window shows and forwards to, and that veltra-program drives from the command line.
//
// The model shows one program (the music or the commercials day file of one date) as the editor list
// `lista`: one track line per record, sorted by zone and record number, and a total line after every zone
// block. It holds the zone fields `HH`/`MM`, the next rule, the counter `noym`, the selected line, the
// enabled flags of the seven commands, of paste and of undo, the copy-file name `COPYname` and the texts
// of the message table `Fhelp`.
//
// Every change goes the same way: the schedule lock of the data folder is taken (while another program
// holds it the tick goes on: EditorHost::waitingForLock), the tick is paused (EditorHost::SETenv(false)) for
// the rewrite alone (milliseconds), the file is read, checked against what the list showed, changed and written back
// atomically (common/schedulelock.h), the lock is released, the list is reloaded, today's day arrays of
// the shown kind are reloaded (EditorHost::reloadToday) and the tick resumes, also when something throws.
// A change that cannot be made leaves the old file and is reported in the returned EditorResult.
//
// Confirmations: the operations that need one (delete every occurrence, delete everywhere, delete the
// program, copy, delete a copy file) do not ask: the window asks the text the model gives
// (confirmDeleteEvery() ...) and calls the operation only on Yes.
//
// Thread: the GUI thread of playout (or the one thread of veltra-program) calls everything. The host's
// methods are called on that thread.
#pragma once

#include "common/installation.h"
#include "common/libraryrow.h"
#include "common/schedule.h"
#include "common/schedulelock.h"
#include "playout/editor/editortexts.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace veltra::editor {

// What the editor needs of the program around it: the pause of the tick and the reload of today's day
// arrays (the engine's, in playout), and today's date (the engine's clock).
class EditorHost {
  public:
    virtual ~EditorHost() = default;
    // false: pause the tick, hide the list, hourglass cursor; true: the reverse.
    virtual void SETenv(bool on) = 0;
    // Reload today's day arrays of this kind from its day file (LOADMarray / LOADSarray).
    virtual void reloadToday(DayKind kind) = 0;
    // Today's date as playout counts it.
    virtual QDate today() const = 0;
    // Called again and again while a change waits for another program's hold of the schedule lock (the
    // tick is not paused then): playout lets its tick and its window go on meanwhile.
    virtual void waitingForLock() {}
};

// A host without an engine (veltra-program, tests of the model alone): nothing to pause or reload; today
// from the system clock unless given.
class NoEngineHost : public EditorHost {
  public:
    explicit NoEngineHost(QDate today = {}) : m_today(today) {}
    void SETenv(bool) override {}
    void reloadToday(DayKind) override {}
    QDate today() const override { return m_today.isValid() ? m_today : QDate::currentDate(); }

  private:
    QDate m_today;
};

// The editor's default wait for the schedule lock (another program's rewrite takes milliseconds; a walk
// over all programs holds it for one batch of files at a time).
inline constexpr std::chrono::milliseconds kEditorLockWait{2000};

// One line of `lista`, whole and in pieces.
struct EditorLine {
    bool total = false; // a total line (102 spaces + "HH:MM:SS")
    QString text;       // the line's whole text, as the list sorts it
    // Track lines:
    QString zone;   // characters 1-5, "HH:MM"
    int number = 0; // characters 6-8 as a number: the record's number in the file, from 1
    QString title;  // characters 9-36 (28)
    QString artist; // characters 37-54 (18)
    QString kind;   // characters 55-64 (10)
    QString mark;   // characters 65-68, music only (empty for commercials)
    // The title and the artist or customer to show: the library row's whole texts where the line's are
    // cuts of them (ProgramModel::completeTexts), else the line's own; trimmed.
    QString wholeTitle, wholeArtist;
    // Total lines:
    QString totalTime; // "HH:MM:SS", the block's playing time modulo 24 hours

    int record() const { return number - 1; } // the record index (FINDpos); -1 for a total line
};

// What an operation asks the window to show: a message box with `message` (plain, OK), or nothing.
struct EditorResult {
    enum class Box { None, Information, Warning };
    Box box = Box::None;
    QString message;
    bool changed = false; // a file was written
    int added = 0;        // adding: the records written (fewer than given when the track limit stopped it)

    bool shows() const { return box != Box::None; }
    static EditorResult none(bool changed = false) { return {Box::None, {}, changed}; }
    static EditorResult info(QString text, bool changed = false) {
        return {Box::Information, std::move(text), changed};
    }
    static EditorResult warning(QString text, bool changed = false) {
        return {Box::Warning, std::move(text), changed};
    }
};

// Progress of a long walk: `done` of `total` steps (the gauge `met` of the panel `pmet`).
using Progress = std::function<void(int done, int total)>;

// The seven commands switched together by `BUTTONScon`, refined by `EDGEdetect`.
struct EditorCommands {
    bool DELtrack = false, DELall = false, Lreset = false, copyBUT = false, GOup = false, GOdown = false,
         APOpantou = false;
    bool operator==(const EditorCommands&) const = default;
};

class ProgramModel {
  public:
    // The editor of an installation: kind commercials, date today, zone "00":"00", sequential next rule,
    // COPYname "COPY", undo setting on, nothing loaded yet (call LOADlista).
    ProgramModel(Installation installation, EditorHost& host);

    const Installation& installation() const { return m_installation; }

    // ---- settings ----
    // The undo setting (`UNDO`, "Cancel last change, function in use"); off: no undo copy is kept.
    void setUndoSetting(bool on);
    bool undoSetting() const { return m_undoSetting; }
    // How long a change waits for another program's hold of the schedule lock before it gives up and
    // says so. The wait blocks the calling thread (in playout the GUI thread, which also runs the tick),
    // so the default is short: kEditorLockWait. veltra-program waits kScheduleLockWait.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

    // Where the editor reads the library rows of keys (LibraryDatabase::rowsOfKeys: one query for a
    // whole program); without it the lines show the program's own texts only.
    using RowsOfKeys = std::function<std::vector<LibraryRow>(const std::vector<qint32>& keys)>;
    void setLibraryRows(RowsOfKeys rows) { m_rowsOfKeys = std::move(rows); }
    // After a load: reads the rows of the shown records' keys, once, and gives each line whose title or
    // artist/customer is a cut of its row's the whole text (a program line holds 28 and 18 characters).
    // A library that fails leaves the lines' own texts. Called by the window outside the tick's pauses.
    void completeTexts();

    // ---- what is shown ----
    QDate date() const { return m_date; }
    DayKind kind() const { return m_kind; }
    QString dayFilePath() const; // the shown day file
    QString HH() const { return m_HH; }
    QString MM() const { return m_MM; }
    bool randomShown() const { return m_random; } // `randomIN` shown: new music tracks get next rule 1
    bool nextRuleShown() const { return m_kind == DayKind::Music; } // one of `cycleIN`/`randomIN` shown
    int noym() const { return m_noym; }                             // records of the shown file
    const QList<EditorLine>& lista() const { return m_lines; }
    QStringList listaTexts() const;
    int selected() const { return m_selected; } // -1: none
    int topLine() const { return m_topLine; }   // the list's top line after EDGEdetect (selected - 5, >= 0)
    // The length table: the playing length of record i as a fraction of a day (0 for i out of range).
    double lengthOf(int record) const;
    const QList<ScheduleRecord>& records() const { return m_records; } // the file as last loaded
    // The line index of the record with this index (0-based), -1 when it is not listed.
    int lineOfRecord(int record) const;

    EditorCommands commands() const { return m_commands; }
    bool pasteEnabled() const { return m_paste; } // `pasteBUT`
    bool undoEnabled() const;                     // `SpeedButton9`: only for the program its copy is of
    QString COPYname() const { return m_copyName; }
    QString copyHint() const;  // copyBUT's hint and CtrlC1's caption: Copy program to file "NAME" Ctrl+C
    QString pasteHint() const; // pasteBUT's hint and CtrlV1's caption: Paste program from file "NAME" Ctrl+V

    // ---- state changes without a write ----
    // Reload the list, the counter, the length table and today's day arrays of the shown kind.
    void LOADlista();
    // Select line `index` (out of range: none): a track line copies its zone into HH/MM; then EDGEdetect.
    void listaClick(int index);
    void EDGEdetect();
    void BUTTONScon(bool on);
    // The spin fields' new values (HH -1...24, MM -1...60) rewritten as two digits with wrap-round.
    void HHChange(int value);
    void MMChange(int value);
    int hourValue() const { return m_HH.toInt(); }
    int minuteValue() const { return m_MM.toInt(); }
    void setZone(int hour,
                 int minute); // both fields at once (the wizard, a click on a zone of the playing lists)
    void randomINClick();     // swap the next-rule buttons
    // Switch the shown program by the tag of the control clicked: 0 music, 1 commercials, 2 today's
    // music, 3 today's commercials. Disables paste and undo.
    void MusicPROClick(int tag);
    // The operator picked another date: undo disabled, list reloaded (tick paused around the reload).
    void hmeromhniaChange(const QDate& date);
    // Another part of the program moves the editor to a date (today click, wizard): undo stays, but acts
    // only on the program its copy belongs to.
    void setDate(const QDate& date);
    // Show this date and kind (no tag rules; veltra-program).
    void show(const QDate& date, DayKind kind);
    // `COPYname` changed (typed): setChint. No check here; copy and paste check the name.
    void COPYnameChange(const QString& name);

    // ---- confirmation texts (the window asks Yes/No, then calls the operation on Yes) ----
    static QString confirmDeleteEvery();                   // message 6
    static QString confirmDeleteEverywhere();              // message 19
    static QString confirmClear();                         // message 12
    QString confirmCopy() const;                           // Copy program to file "NAME".\rAre you sure?
    static QString confirmDeleteCopy(const QString& name); // message 18 + name + "\" ;" (Greek question mark)

    // ---- operations that change files ----
    // Add library rows (the marked rows in the grid's order, or the current row) at the zone of HH/MM with
    // the shown next rule; the track-limit check before every single row: message 16 once, and the walk
    // stops. Keeps the undo copy first. `progress` after each row.
    EditorResult addRows(const QList<LibraryRow>& rows, const Progress& progress = {});
    // Add ready records as they are (their own zones and next rules), in order, with the same limit; all
    // in one rewrite (veltra-program's import). `allOrNothing`: when they do not all fit under the limit,
    // none is written (message 16).
    EditorResult addRecords(const QList<ScheduleRecord>& records, bool allOrNothing = false);
    // Delete the selected track (`DELtrackClick`).
    EditorResult DELtrackClick();
    // Delete every record of the selected track's key from this program (`DELallClick`, after message 6).
    EditorResult DELallClick();
    // Delete the selected track's key from every program of today and later and from every copy, undo,
    // backup and pool file (`APOpantouClick`, after message 19). No undo copy.
    EditorResult APOpantouClick(const Progress& progress = {});
    // The same for a key (veltra-program's delete-everywhere).
    EditorResult deleteEverywhere(qint32 key, const Progress& progress = {});
    // The key of the selected line's record as the file holds it (`theAA`); -1 when there is none.
    qint32 theAA() const;
    // Move the selected track up (tag 0) or down (tag 2) inside its zone block (`GOdownClick`).
    EditorResult GOdownClick(int tag);
    EditorResult CHANGEpos(int d); // -1 up, +1 down
    // Delete the program (`LresetClick`, after message 12).
    EditorResult LresetClick();
    // Undo (`SpeedButton9Click`): the program returns to its state before the last change.
    EditorResult SpeedButton9Click();
    // Copy the shown program to the file named COPYname (`copyBUTClick`, after the copy confirmation);
    // a bad name is refused with the reason.
    EditorResult copyBUTClick();
    // Append the file named COPYname to the shown program (`pasteBUTClick`).
    EditorResult pasteBUTClick();
    EditorResult COPYto(const QString& name);
    EditorResult ADDmanyTRACKS(const QString& name);

    // ---- copy files (`TEpilogh`) ----
    // The names of the data folder's files without an extension, sorted.
    QStringList TEpilogh() const;
    // Confirm a name in the copy-file dialog: COPYname := name, hints, paste enabled. A bad name is refused.
    EditorResult confirmCopyFile(const QString& name);
    // Delete a copy file (after confirmDeleteCopy). A bad name is refused.
    EditorResult deleteCopyFile(const QString& name);
    // Why `name` cannot be a copy file (empty when it can): not empty, a plain name inside the data folder,
    // no control characters, not a day-file name and not one of the folder's working files.
    QString copyNameProblem(const QString& name) const;

    // The text shown when a file changed under the list (another program's edit made in between).
    static QString changedElsewhereText();

    // ---- changes made by another part of playout (the program wizard) ----
    // Keeps the undo copy of the program shown (when the undo setting is on) before another part changes
    // programs. A copy that cannot be written leaves undo off.
    void KeepUNDO();
    // After such a change: the editor shows `date` and `kind` with the next rule `random` (music), and the
    // undo copy kept before it puts back the program it was taken of, and only that one, while that
    // program still holds what the change left in it.
    void afterOutsideChange(const QDate& date, DayKind kind, bool random);

  private:
    struct Pause; // the tick paused for the life of the object
    // How a change of the shown program goes: keep the undo copy first; write the backup copy and rebuild
    // from it; check under the lock that the file still holds what the list showed; remove the file when
    // the change leaves it empty (deleting the program).
    struct ChangeWay {
        bool keepUndo = true;
        bool backup = false;
        bool checkShown = false;
        bool removeWhenEmpty = false;
    };
    // Changes the records of the shown program; true to write them. May set the result's message.
    using Edit = std::function<bool(QList<ScheduleRecord>& program, EditorResult& result)>;
    EditorResult changeShown(const ChangeWay& way, const Edit& edit);
    EditorResult appendRecords(const QList<ScheduleRecord>& records, const Progress& progress,
                               bool allOrNothing = false);
    EditorResult failure(const std::exception& e) const;
    // The schedule lock of the data folder, waiting up to the lock wait with the host's waitingForLock.
    ScheduleLock lockFolder() const;
    void rebuildLines();
    void select(int index); // select a line without taking its zone, then EDGEdetect
    const EditorLine* selectedTrack() const;
    QString dataPath(const QString& name) const;
    QStringList programFiles() const; // the data folder's files that delete-everywhere walks

    Installation m_installation;
    EditorHost& m_host;

    QDate m_date;
    DayKind m_kind = DayKind::Commercials;
    QString m_HH = QStringLiteral("00"), m_MM = QStringLiteral("00");
    bool m_random = false;
    int m_noym = 0;
    QList<ScheduleRecord> m_records;
    QList<double> m_lengths; // the length table
    QList<EditorLine> m_lines;
    int m_selected = -1;
    int m_topLine = 0;
    EditorCommands m_commands;
    bool m_paste = false;
    bool m_undoSetting = true;
    bool m_undoButton = false;
    // The program the undo copy belongs to, the copy itself and the program as the change left it.
    struct UndoCopy {
        QDate date;
        DayKind kind = DayKind::Commercials;
        QList<ScheduleRecord> before, after;
    };
    std::optional<UndoCopy> m_undo;
    QString m_copyName = QStringLiteral("COPY");
    std::chrono::milliseconds m_lockWait = kEditorLockWait;
    RowsOfKeys m_rowsOfKeys;
    bool m_textsCompleted = true; // completeTexts() has nothing to do until the next load
};

} // namespace veltra::editor
