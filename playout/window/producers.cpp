/*
 * Edits the producers' jingle lists as a one-column grid whose rows line up with m_ids. m_ids
 * holds each row's library id, or 0 for a row not yet saved. Editing a cell posts its title: a 0
 * row is appended to the library, any other row is updated. m_loading mutes the grid's signal
 * handlers while the code itself changes rows. New adds an empty row and opens its editor, Delete
 * removes the current list, and closing commits any title still being typed. currentChanged, when
 * set, gets the id of each newly current row.
 */
#include "playout/window/producers.h"

#include "common/library.h"
#include "playout/window/looks.h"
#include "playout/window/prompts.h"
#include "ui/frame.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

namespace veltra::playout {

namespace {

// Titles are typed up to the field's size.
class TitleDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // Caps typing at kTitlosSize; post() also cuts the text to the same size.
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setMaxLength(kTitlosSize);
        return w;
    }
};

} // namespace

Tproducers::Tproducers(LibraryDatabase& library, Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_library(library), m_prompts(prompts) {
    ui::modalDialog(this, QStringLiteral("producers"), QStringLiteral("Producer's Jingle Lists"),
                    QSize(300, 320));
    setFont(uiFont(12));
    m_grid = new QTableWidget(0, 1, this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Producer/Title")});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setItemDelegate(new TitleDelegate(m_grid));
    m_grid->setGeometry(8, 40, 284, 272);
    const auto button = [this](const char* name, const QString& text, const QString& hint, int x) {
        auto* b = toolButton(this, name, text, hint, QRect(x, 6, 90, 28));
        b->setFont(uiFont(11));
        return b;
    };
    connect(button("SpeedButton1", QStringLiteral("New"), QStringLiteral("New Producer/Title"), 8),
            &QToolButton::clicked, this, &Tproducers::newClick);
    connect(button("SpeedButton2", QStringLiteral("Delete"), QStringLiteral("Delete Producer/Title"), 104),
            &QToolButton::clicked, this, &Tproducers::deleteClick);
    connect(button("SpeedButton3", QStringLiteral("Exit"), QStringLiteral("Exit"), 200),
            &QToolButton::clicked, this, &Tproducers::exitClick);
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Skipped while rows are being filled, so reload and newClick write nothing back to the
        // library.
        if (!m_loading) post(item->row());
    });
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        // Row changes made by the code itself, or that stay on the same row, are ignored.
        if (m_loading || row == previous) return;
        // Leaving a new row that never got a title cancels it.
        if (previous >= 0 && previous < int(m_ids.size()) && m_ids[std::size_t(previous)] == 0 &&
            m_grid->item(previous, 0)->text().trimmed().isEmpty()) {
            // m_loading keeps the cell change caused by removeRow from re-entering this handler.
            m_loading = true;
            m_grid->removeRow(previous);
            m_ids.erase(m_ids.begin() + previous);
            m_loading = false;
        }
        if (currentChanged) currentChanged(currentId());
    });
}

void Tproducers::reload(qint32 current) {
    m_loading = true;
    m_grid->setRowCount(0);
    m_ids.clear();
    try {
        // Rows are appended in jingleLists() order, with m_ids pushed in step so that row r's id
        // is m_ids[r].
        for (const JingleList& l : m_library.jingleLists()) {
            const int row = m_grid->rowCount();
            m_grid->insertRow(row);
            m_grid->setItem(row, 0, new QTableWidgetItem(l.Titlos));
            m_ids.push_back(l.id);
            // The current cell is set while m_loading is on, so currentChanged is not called
            // during a reload.
            if (l.id == current) m_grid->setCurrentCell(row, 0);
        }
    } catch (const LibraryError& e) {
        // On a library failure the rows read so far stay, and a warning is shown.
        m_prompts.warn(this, QString::fromStdString(e.what()));
    }
    // When the requested id is not found, or is 0, the first row becomes current.
    if (m_grid->currentRow() < 0 && m_grid->rowCount() > 0) m_grid->setCurrentCell(0, 0);
    m_loading = false;
}

qint32 Tproducers::currentId() const {
    const int row = m_grid->currentRow();
    // With no current row the result is 0, the same as for an unsaved row.
    return row >= 0 && row < int(m_ids.size()) ? m_ids[std::size_t(row)] : 0;
}

QStringList Tproducers::titles() const {
    QStringList t;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        t.append(m_grid->item(r, 0)->text());
    return t;
}

void Tproducers::selectRow(int row) {
    m_grid->setCurrentCell(row, 0);
}

void Tproducers::post(int row) {
    if (row < 0 || row >= int(m_ids.size())) return;
    const QString title = m_grid->item(row, 0)->text().left(kTitlosSize);
    try {
        if (m_ids[std::size_t(row)] == 0) {
            // A new row with a blank title stays unsaved with id 0 until it gets a title or is
            // cancelled on leaving it.
            if (title.trimmed().isEmpty()) return;
            JingleList l;
            l.Titlos = title;
            // The new id is stored, so later edits of this row update the list instead of
            // appending another.
            m_ids[std::size_t(row)] = m_library.appendJingleList(l);
        } else if (auto l = m_library.jingleList(m_ids[std::size_t(row)])) {
            l->Titlos = title;
            m_library.updateJingleList(*l);
        }
    } catch (const LibraryError& e) {
        m_prompts.warn(this, QString::fromStdString(e.what()));
        return;
    }
    // Only the current row's change is reported; a freshly titled new row thus hands its new id to
    // currentChanged.
    if (row == m_grid->currentRow() && currentChanged) currentChanged(currentId());
}

void Tproducers::newClick() {
    // A title being typed in another row is committed first, so it is not lost when the new row
    // becomes current.
    postPending();
    m_loading = true;
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    m_grid->setItem(row, 0, new QTableWidgetItem);
    m_ids.push_back(0);
    m_grid->setCurrentCell(row, 0);
    m_loading = false;
    m_grid->editItem(m_grid->item(row, 0));
}

void Tproducers::deleteClick() {
    const int row = m_grid->currentRow();
    if (row < 0) {
        m_prompts.warn(this, QStringLiteral("Cannot perform this operation on an empty dataset"));
        return;
    }
    const qint32 id = m_ids[std::size_t(row)];
    // A title being typed is cancelled: a changed row keeps its posted title, a new row goes.
    if (QLineEdit* editor = openEditor()) {
        emit m_grid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        // For a saved row the click stops here: it only cancels the typing and removes nothing.
        if (id != 0) return;
    }
    if (id != 0) {
        try {
            m_library.removeJingleList(id);
        } catch (const LibraryError& e) {
            m_prompts.warn(this, QString::fromStdString(e.what()));
            return;
        }
    }
    m_loading = true;
    m_grid->removeRow(row);
    m_ids.erase(m_ids.begin() + row);
    m_loading = false;
    // The row that took the deleted one's place becomes current, or the new last row: deleting row
    // 2 of rows 0–2 selects row 1, and deleting row 0 selects the old row 1, now row 0.
    if (m_grid->rowCount() > 0) m_grid->setCurrentCell(std::min(row, m_grid->rowCount() - 1), 0);
    if (currentChanged) currentChanged(currentId()); // the main window shows the row now current
}

QLineEdit* Tproducers::openEditor() const {
    const int row = m_grid->currentRow();
    if (row < 0) return nullptr;
    // The line editor open on the current cell, if any; null when no row is current or none is
    // being edited.
    return qobject_cast<QLineEdit*>(m_grid->indexWidget(m_grid->model()->index(row, 0)));
}

void Tproducers::postPending() {
    // A title still being typed in the grid is taken as it stands (and thereby posted).
    if (QLineEdit* editor = openEditor()) {
        // commitData puts the text into the item, and the itemChanged that follows posts it to the
        // library.
        emit m_grid->itemDelegate()->commitData(editor);
        emit m_grid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void Tproducers::exitClick() {
    close();
}

void Tproducers::done(int result) {
    // Exit, Escape and closing the window all end here, so a title still being typed is saved
    // before the dialog closes.
    postPending();
    QDialog::done(result);
}

} // namespace veltra::playout
