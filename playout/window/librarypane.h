// The library pane `Panel3` of the playout window: the audio library in the read-only grid `DBGrid1`
// with its calculated length, the kind chooser `DBLookupComboBox1`, the search field `edit14` with its
// search, the play button `pl`, the add button `ADDtrack` (the program editor adds the tracks it hands
// over) and the wizard button `WIZard`. The pane reads the library; it never writes it.
// Thread: GUI thread.
#pragma once

#include "common/libraryrow.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QTableView;
class QToolButton;
class QMenu;

namespace veltra {
class LibraryDatabase;
}

namespace veltra::playout {

class LibraryModel;
class Prompts;

class LibraryPane final : public QWidget {
    Q_OBJECT
  public:
    LibraryPane(LibraryDatabase& library, Prompts& prompts, QWidget* parent = nullptr);
    ~LibraryPane() override;

    // The grid's current row; empty when the grid shows no rows.
    std::optional<LibraryRow> currentRow() const;
    int rowCount() const;
    int currentIndex() const;
    void selectRow(int row);
    QStringList columnTitles() const;
    QString cellText(int row, int column) const;

    void reloadKinds();
    void DBLookupComboBox1Click(const QString& kind); // only that kind, ordered by kind
    void SpeedButton10Click();                        // all rows, in the present ordering
    void DBGrid1TitleClick(int column);               // order by the column's field (kind or not)
    void searchNOW();
    void plClick();

    // The tracks that `ADDtrack` (Ins, the grid's menu) adds: the current row when fewer than two rows are
    // marked, otherwise every marked row in the grid's present order and kind filter.
    std::vector<LibraryRow> tracksToAdd() const;
    // The marked rows in the grid's present order (the program wizard's tracks).
    std::vector<LibraryRow> markedRows() const;
    QString order() const { return m_order; } // the field the grid is ordered by
    // `ADDtrack`, Ins and the grid's menu entry: hands tracksToAdd() to the editor (nothing without one).
    void ADDtrackClick();
    std::function<void(const std::vector<LibraryRow>&)> addTracks;
    // `WIZard` and the grid's menu entry; both are disabled while no wizard is connected.
    void setWizard(std::function<void()> open);

    QLineEdit* searchField() const { return m_edit14; }
    QTableView* grid() const { return m_DBGrid1; }

    // Plays a row on the air (the window hands it to the engine).
    std::function<void(const LibraryRow&)> play;
    // The operator moved to a row (one that play() may soon be given).
    std::function<void(const LibraryRow&)> picked;
    // Marks the grid as the list on the air (red) or not.
    void setMarked(bool red);

  private:
    void reload();

    LibraryDatabase& m_library;
    Prompts& m_prompts;
    LibraryModel* m_model = nullptr;
    QTableView* m_DBGrid1 = nullptr;
    QComboBox* m_kind = nullptr;
    QLineEdit* m_edit14 = nullptr;
    QMenu* m_menu = nullptr;
    QToolButton* m_WIZard = nullptr;
    QAction* m_wizardEntry = nullptr;
    std::function<void()> m_wizard;
    QString m_order = QStringLiteral("Title");
    QString m_kindFilter; // empty: every kind
    bool m_marked = false;
};

} // namespace veltra::playout
