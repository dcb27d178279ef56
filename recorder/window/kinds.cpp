/*
 * Lets the operator edit the library's kinds in place in a list. reload fills the list from the
 * library, and each item keeps the name as stored under Qt::UserRole. itemEdited compares an
 * item's text with that stored name and writes a change as remove-old plus add-new in one
 * transaction. m_loading stops itemEdited from reacting while the code itself changes items. post
 * commits an open editor: New calls it before adding a row, and done calls it with m_quiet set, so
 * closing does not warn.
 */
#include "recorder/window/kinds.h"

#include "common/library.h"
#include "manual/helpwindow.h"
#include "recorder/core/messages.h"
#include "recorder/window/recprompts.h"
#include "ui/frame.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace veltra::rec {

TKinds::TKinds(LibraryDatabase& library, RecorderPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_library(library), m_prompts(prompts) {
    ui::modalDialog(this, QStringLiteral("TKinds"), QStringLiteral("Kinds"), QSize(260, 330));
    manual::setHelpPage(this, QStringLiteral("recorder.html#kinds"));
    m_grid = new QListWidget(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setToolTip(QStringLiteral("Press to edit selected Kind"));
    m_grid->setGeometry(10, 10, 240, 270);
    // Any key starts editing the selected item, so typing replaces its name.
    m_grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    const auto button = [this](const char* name, const QString& text, const QString& hint, int x) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setGeometry(x, 292, 74, 28);
        // Keeps every button from becoming the default button that Enter presses while a name is
        // being typed.
        b->setAutoDefault(false);
        return b;
    };
    connect(button("newK", QStringLiteral("New"), QStringLiteral("New audio track kind"), 10),
            &QPushButton::clicked, this, &TKinds::newClick);
    connect(button("delK", QStringLiteral("Delete"), QStringLiteral("Delete kind"), 93),
            &QPushButton::clicked, this, &TKinds::deleteClick);
    connect(button("exitK", QStringLiteral("Exit"), QStringLiteral("Exit"), 176), &QPushButton::clicked, this,
            &QDialog::accept);
    connect(m_grid, &QListWidget::itemChanged, this, &TKinds::itemEdited);
    // Loading comes after the connect; m_loading keeps the item changes made by reload from being
    // taken as edits.
    reload();
}

void TKinds::reload() {
    m_loading = true;
    m_grid->clear();
    try {
        for (const QString& kind : m_library.kinds()) {
            auto* item = new QListWidgetItem(kind, m_grid);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            // itemEdited compares the shown text with this value to detect a change and to know
            // which name to remove.
            item->setData(Qt::UserRole, kind); // as stored
        }
    } catch (const LibraryError& e) {
        m_prompts.warn(this, QString::fromStdString(e.what()));
    }
    m_loading = false;
}

// Texts as shown; after a failed write an item's text can differ from its stored name.
QStringList TKinds::kinds() const {
    QStringList k;
    for (int i = 0; i < m_grid->count(); ++i)
        k << m_grid->item(i)->text();
    return k;
}

void TKinds::newClick() {
    // Writes any pending edit of another item first, so it is not lost when the current item
    // changes.
    post();
    m_loading = true;
    auto* item = new QListWidgetItem(QString(), m_grid);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // An empty stored name marks a row not yet in the library, so its first edit only adds.
    item->setData(Qt::UserRole, QString());
    m_loading = false;
    m_grid->setCurrentItem(item);
    m_grid->editItem(item);
}

void TKinds::itemEdited(QListWidgetItem* item) {
    if (m_loading || !item) return;
    const QString stored = item->data(Qt::UserRole).toString();
    // A longer name is cut to its first kKindsKindSize characters.
    QString text = item->text().left(kKindsKindSize);
    if (text == stored) return;
    try {
        // With one transaction a failed add does not leave the old name removed. An empty stored
        // name only adds, and clearing a name only removes, which deletes the kind.
        m_library.writeTransaction([&] {
            if (!stored.isEmpty()) m_library.removeKind(stored);
            if (!text.isEmpty()) m_library.addKind(text);
        });
        // setText and setData emit itemChanged again, so m_loading blocks that re-entry.
        m_loading = true;
        item->setText(text);
        item->setData(Qt::UserRole, text);
        m_loading = false;
    } catch (const LibraryError& e) {
        // The item keeps the edited text but its old stored name, so the next post tries the same
        // write again.
        if (!m_quiet) m_prompts.warn(this, QString::fromStdString(e.what()));
    }
}

void TKinds::post() {
    // An editor still open holds the pending edit: closing it commits the text to the item.
    if (QWidget* editor = m_grid->indexWidget(m_grid->currentIndex())) {
        // commitData and closeEditor are protected slots of the view, hence the calls by name.
        QMetaObject::invokeMethod(m_grid, "commitData", Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(m_grid, "closeEditor", Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    // Also runs when no editor was open; an unchanged item returns at once.
    if (QListWidgetItem* item = m_grid->currentItem()) itemEdited(item);
}

void TKinds::deleteClick() {
    QListWidgetItem* item = m_grid->currentItem();
    if (!item) return;
    if (!m_prompts.confirm(this, shelp(kAreYouSure))) return;
    const QString stored = item->data(Qt::UserRole).toString();
    try {
        // A row that was never stored is only removed from the list.
        if (!stored.isEmpty()) m_library.removeKind(stored);
    } catch (const LibraryError& e) {
        m_prompts.warn(this, QString::fromStdString(e.what()));
        return;
    }
    delete m_grid->takeItem(m_grid->row(item));
}

void TKinds::done(int result) {
    // m_quiet suppresses the warning only for this post; an error is dropped and the dialog still
    // closes.
    m_quiet = true; // closing posts the pending edit and ignores an error from it
    post();
    m_quiet = false;
    QDialog::done(result);
}

} // namespace veltra::rec
