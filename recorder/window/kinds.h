// The kinds dialog `TKinds` (caption "Kinds"): the kinds table in a grid edited in place, New ("New
// audio track kind"), Delete ("Delete kind", after "Are you sure?") and Exit. Deleting a kind changes no
// track. Closing the dialog posts a pending edit; an error of that post is ignored.
// Thread: GUI thread.
#pragma once

#include <QDialog>

class QListWidget;
class QListWidgetItem;

namespace veltra {
class LibraryDatabase;
}

namespace veltra::rec {

class RecorderPrompts;

class TKinds final : public QDialog {
    Q_OBJECT
  public:
    TKinds(LibraryDatabase& library, RecorderPrompts& prompts, QWidget* parent = nullptr);
    void reload();
    QStringList kinds() const; // as shown
    QListWidget* grid() const { return m_grid; }

  public slots:
    void newClick();
    void deleteClick();
    void post(); // the pending edit of the grid; its error is shown

  protected:
    void done(int result) override;

  private:
    void itemEdited(QListWidgetItem* item);

    LibraryDatabase& m_library;
    RecorderPrompts& m_prompts;
    QListWidget* m_grid = nullptr;
    bool m_loading = false;
    bool m_quiet = false; // closing: an error of the last post is ignored
};

} // namespace veltra::rec
