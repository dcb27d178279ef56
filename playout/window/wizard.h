// The program wizard's dialog Twiz ("Program Wizard"): nine pages shown one at a time (the kind of program,
// the way of working, the five kinds, the years, the beats, the length, the next rule, the dates, the
// times) with Next Step and Cancel, and `WIZardClick`, which runs the whole wizard from the dialog to the
// last append through the headless core (playout/wizard/). The window only shows and forwards: the texts'
// grammar, the pool, the random selections and the appends are the core's.
//
// The main window creates it for one run with what it needs: the installation, the library, the rows
// marked in the library grid, the date and kind the editor shows, and a callback that keeps the undo copy
// of the program shown. Afterwards it brings its editor to `chosenKind()` and `chosenRandom()` and
// reloads the list (which shows the program of the outcome's last date).
//
// Thread: GUI thread (the tick paused by the caller while WIZardClick writes).
#pragma once

#include "common/installation.h"
#include "common/libraryrow.h"
#include "playout/wizard/wizardcore.h"

#include <QDateTime>
#include <QDialog>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace veltra {
class LibraryDatabase;
}
namespace veltra::engine {
class RandomSource;
}

namespace veltra::playout {

class Prompts;

class Twiz : public QDialog {
    Q_OBJECT
  public:
    struct Context {
        const Installation* installation = nullptr;
        LibraryDatabase* library = nullptr;
        std::vector<LibraryRow> marked; // the rows marked in the grid, in the grid's order
        QDate shownDate;                // the editor's date
        DayKind shownKind = DayKind::Commercials;
        std::function<void()> keepUndoCopy; // the editor's undo copy of the program shown
        engine::RandomSource* random = nullptr;
        Prompts* prompts = nullptr;
        QString gridOrder = QStringLiteral("Kind"); // the order the library grid shows
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        std::function<void(int value, int maximum)> progress; // the main window's gauge `met`
        // The tick paused (true) and resumed (false) around each date's rewrite, milliseconds each; the
        // dialog, its questions and messages and the waits for the schedule lock never pause it.
        std::function<void(bool paused)> pause;
        // Called again and again while a rewrite waits for another program's hold of the schedule lock.
        std::function<void()> waitingForLock;
    };

    explicit Twiz(Context context, QWidget* parent = nullptr);

    // The whole wizard: the dialog, the confirmation, the gathering and the appends. Nothing when the
    // dialog or the confirmation was cancelled. What kept tracks out (an empty pool, a date whose file
    // could not be written) is told in one warning at the end; message 16 once per refused slot.
    std::optional<wizard::WizardOutcome> WIZardClick();

    // The answers as they stand (after the dialog ended with OK).
    wizard::WizardPlan plan() const;
    DayKind chosenKind() const;
    bool chosenRandom() const; // "Random music raw"

    int page() const { return m_page; }
    int step() const { return m_step; }

  public slots:
    void piswClick();        // Next Step
    void akyroClick();       // Cancel
    void quickFill(int tag); // SpeedButton4Click

  protected:
    void showEvent(QShowEvent* event) override; // FormActivate

  private:
    void FormActivate();
    void showPage();
    void eidos1Change();
    void HHChange();
    bool kindsEmpty() const;

    Context m_context;
    int m_page = 1, m_step = 1;
    std::array<QWidget*, 9> m_sel{};
    QLabel* m_stepLabel = nullptr; // MMLabel1
    QPushButton* m_mpos = nullptr;
    QPushButton* m_akyro = nullptr;
    std::array<QRadioButton*, 6> m_radio{}; // RadioButton1..6
    std::array<QComboBox*, wizard::kKindBoxes> m_eidos{};
    QSpinBox *m_apoetos = nullptr, *m_ewsetos = nullptr, *m_apobeats = nullptr, *m_ewsbeats = nullptr;
    QSpinBox *m_HH = nullptr, *m_MM = nullptr;
    QLineEdit *m_playDAYS = nullptr, *m_playHOURS = nullptr;
    QWidget* m_cover = nullptr; // Panel2, over the quick-fill buttons
};

} // namespace veltra::playout
