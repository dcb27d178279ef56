// The library grid of the recorder window (`DBGrid1`, hint "Audio Library"): the columns Title,
// Artist, Stixoyrgos, Synueths, Kind, Bits and Year of the LibraryEditor's view, and LUFS, the track's
// measured loudness ("—" while there is no measurement that fits its cues), whole rows selected,
// several at once, never edited in place. A click on a column title orders the library by that column.
// The grid reports the three events that apply the change mark: it is entered, receives a key, or is
// left by column.
// Thread: GUI thread.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>

namespace veltra::rec {

class LibraryEditor;

class LibraryGridModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit LibraryGridModel(LibraryEditor& editor, QObject* parent = nullptr);
    static QString fieldOfColumn(int column);
    static int columnCountStatic();
    static constexpr int kColumnTotal = 8;
    // The text a cell shows: the title without its change mark (the mark shows as the cell's colour).
    QString cellText(int row, int column) const;
    void reset();                     // the view was read again
    std::function<void()> readFailed; // a row could not be read (the editor holds why)
    void rowChanged(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    LibraryEditor& m_editor;
};

class LibraryGrid final : public QTableView {
    Q_OBJECT
  public:
    explicit LibraryGrid(QWidget* parent = nullptr);
    std::function<void()> touched; // entered, a key, left by column

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

} // namespace veltra::rec
