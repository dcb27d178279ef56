// The producers' jingle lists dialog `producers`: an editable grid of the producers' titles over the
// library's `jingles` table and the buttons "New Producer/Title", "Delete Producer/Title" and "Exit".
// A new row is posted when its title has been typed; a changed title is posted when the edit ends;
// Delete removes the current row at once, or cancels a title still being typed (and a new row with it);
// moving to another row makes it the current producer of the main window.
// Thread: GUI thread.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

class QLineEdit;
class QTableWidget;

namespace veltra {
class LibraryDatabase;
}

namespace veltra::playout {

class Prompts;

class Tproducers final : public QDialog {
    Q_OBJECT
  public:
    Tproducers(LibraryDatabase& library, Prompts& prompts, QWidget* parent = nullptr);

    // Rereads the table; `current` (a list's id) becomes the current row when present.
    void reload(qint32 current);
    qint32 currentId() const; // 0 when none (or a new row not yet posted)
    QStringList titles() const;

    void newClick();
    void deleteClick();
    void exitClick();
    // Moves to a row of the grid (as a click in it does).
    void selectRow(int row);

    // The current producer changed (0: none), or the lists changed.
    std::function<void(qint32 id)> currentChanged;

    // Closing the dialog (Exit, the window's close, Escape) posts a title still being typed.
    void done(int result) override;

  private:
    void post(int row);
    void postPending();
    QLineEdit* openEditor() const; // the title editor open on the current row, if any

    LibraryDatabase& m_library;
    Prompts& m_prompts;
    QTableWidget* m_grid = nullptr;
    std::vector<qint32> m_ids; // per grid row; 0 for a row not yet posted
    bool m_loading = false;
};

} // namespace veltra::playout
