// The editor pane `panelL` of the playout window: the program editor's controls over its model
// (playout/editor/programmodel.h). The date field `hmeromhnia`, the program switch `MUSICpro`/`SPOTpro` on
// its coloured strip, the zone fields `HH`/`MM`, the next-rule buttons `cycleIN`/`randomIN`, the counter
// `noym`, the owner-drawn list `lista` with its column headers and menu, the seven commands, undo, print,
// and copy and paste with the copy-file dialog `TEpilogh`. Every command asks the model's confirmation
// text where there is one, calls the model, shows what the model returns and then shows the model again;
// no editing rule lives here.
// Thread: GUI thread.
#pragma once

#include "playout/editor/programmodel.h"

#include <QDialog>
#include <QFrame>
#include <functional>
#include <vector>

class QAction;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QToolButton;

namespace veltra::playout {

class Prompts;
class TwoDigitSpin;

// The copy-file dialog: the data folder's files without an extension, to pick or delete one.
class TEpilogh final : public QDialog {
    Q_OBJECT
  public:
    TEpilogh(editor::ProgramModel& model, Prompts& prompts, QWidget* parent = nullptr);
    void FormActivate();          // list the copy files
    void BakChange();             // a file picked: `Onoma` := its name
    void SpeedButton2Click();     // confirm
    void SpeedButton3Click();     // delete (asks first)
    QString Onoma() const;        // the name picked
    QListWidget* Bak() const { return m_Bak; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    editor::ProgramModel& m_model;
    Prompts& m_prompts;
    QListWidget* m_Bak = nullptr;
    QLineEdit* m_Onoma = nullptr;
};

class EditorPane final : public QFrame {
    Q_OBJECT
  public:
    EditorPane(editor::ProgramModel& model, Prompts& prompts, QWidget* parent = nullptr);

    // Shows the model's state in every control.
    void showModel();
    // The list hidden while the tick is paused (SETenv), shown again after.
    void setListShown(bool shown);
    // The list red while it is the marked list, dark blue otherwise.
    void setMarked(bool red);
    // The list ends above `paneY` (a line over the pane's lower part: the fault line, the output note),
    // so that none of its lines is hidden, the selected one scrolled into sight; at most the pane's height.
    void setListBottom(int paneY);

    // The editor's commands as the keys, buttons and menus give them.
    void addTracks(const std::vector<LibraryRow>& rows);
    void DELtrackClick();
    void DELallClick();
    void APOpantouClick();
    void LresetClick();
    void GOdownClick(int tag); // 0 up, 2 down (the buttons; the keys only from the list)
    void SpeedButton9Click();
    void copyBUTClick();
    void pasteBUTClick();
    void COPYnameClick(); // `BitBtn6`: the copy-file dialog
    void MusicPROClick(int tag);
    void setZoneFromClock(int hour, int minute); // the console's clock digits (`l2Click`)
    void todayClick(const QDate& today);         // the console's date
    // After a load of today's program: the first line of the zone now on air (the latest zone that has
    // begun by hour:minute; the first zone when none has begun yet) selected, its zone in HH/MM and in sight.
    void openAtZoneOnAir(int hour, int minute);

    // The editor's keys (Del, Ctrl+Del, Shift+Del, Ctrl+Z, Ctrl+C, Ctrl+V, Ctrl+P, Ctrl+L) pressed in `target`
    // (the control that got the key); true when taken. A key that means something in a text field is left
    // to the field; the moves act only when the key was pressed in the list.
    bool editorKey(int key, Qt::KeyboardModifiers modifiers, QWidget* target);

    QListWidget* lista() const { return m_lista; }
    TEpilogh& copyFileDialog() const { return *m_TEpilogh; }
    QMenu* listMenu() const { return m_PopupMenu1; }

    // `SpeedButton2` (print the program shown); disabled while nothing is connected.
    void setPrint(std::function<void()> print);
    // After every command that may have changed what the window shows (the playing lists).
    std::function<void()> changed;
    // The editor's date changed (the engine remembers it).
    std::function<void(const QDate&)> dateShown;

  private:
    void buildTop();
    void buildCommands();
    void buildList();
    void after(const editor::EditorResult& result);
    bool ask(const QString& text);
    void progress(int done, int total);

    editor::ProgramModel& m_model;
    Prompts& m_prompts;
    bool m_showing = false; // showModel() is setting the controls: their change signals are not commands

    QFrame* m_Panel = nullptr; // the program-name strip
    QToolButton* m_MUSICpro = nullptr;
    QToolButton* m_SPOTpro = nullptr;
    QDateEdit* m_hmeromhnia = nullptr;
    TwoDigitSpin* m_HH = nullptr;
    TwoDigitSpin* m_MM = nullptr;
    QToolButton* m_cycleIN = nullptr;
    QToolButton* m_randomIN = nullptr;
    QLabel* m_noym = nullptr;

    QToolButton* m_SpeedButton9 = nullptr;
    QToolButton* m_DELtrack = nullptr;
    QToolButton* m_DELall = nullptr;
    QToolButton* m_APOpantou = nullptr;
    QToolButton* m_Lreset = nullptr;
    QToolButton* m_GOup = nullptr;
    QToolButton* m_GOdown = nullptr;
    QToolButton* m_SpeedButton2 = nullptr;
    QToolButton* m_copyBUT = nullptr;
    QToolButton* m_pasteBUT = nullptr;
    QLineEdit* m_COPYname = nullptr;
    QToolButton* m_BitBtn6 = nullptr;

    QLabel* m_Panel15 = nullptr; // the "Raw" column header
    QListWidget* m_lista = nullptr;
    QMenu* m_PopupMenu1 = nullptr;
    QAction* m_menuUndo = nullptr;
    QAction* m_menuDel = nullptr;
    QAction* m_menuDelAll = nullptr;
    QAction* m_menuEverywhere = nullptr;
    QAction* m_menuClear = nullptr;
    QAction* m_CtrlC1 = nullptr;
    QAction* m_CtrlV1 = nullptr;
    QFrame* m_pmet = nullptr; // "Please wait ... Updating in progress"
    QProgressBar* m_met = nullptr;
    bool m_marked = false;
    std::function<void()> m_print;
    TEpilogh* m_TEpilogh = nullptr;
};

} // namespace veltra::playout
