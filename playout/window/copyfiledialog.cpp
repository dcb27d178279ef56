// The copy-file dialog of the program editor: the name of the copy to save or to load.
#include "playout/window/editorpane.h"

#include "playout/window/looks.h"
#include "playout/window/prompts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace veltra::playout {

// Builds the list `Bak` of copy files, a hidden name field `Onoma` and three buttons; choosing a
// row writes its name into `Onoma`, while a double click and Confirm both go to
// `SpeedButton2Click`, Cancel rejects and Delete goes to `SpeedButton3Click`.
TEpilogh::TEpilogh(editor::ProgramModel& model, Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_model(model), m_prompts(prompts) {
    setObjectName(QStringLiteral("TEpilogh"));
    setWindowTitle(QStringLiteral("Copy file"));
    setModal(true);
    setFont(uiFont(12));
    auto* layout = new QVBoxLayout(this);
    m_Bak = new QListWidget(this);
    m_Bak->setObjectName(QStringLiteral("Bak"));
    m_Bak->setToolTip(QStringLiteral("Double click to confirm selection"));
    m_Bak->setMinimumSize(260, 220);
    layout->addWidget(m_Bak);
    m_Onoma = new QLineEdit(this);
    m_Onoma->setObjectName(QStringLiteral("Onoma"));
    m_Onoma->setToolTip(QStringLiteral("New \"copy & paste\" file"));
    // Kept hidden: the name comes from the list through `BakChange`, and every action reads it
    // from this field.
    m_Onoma->hide();
    layout->addWidget(m_Onoma);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // With auto-default off, a focused button does not become the dialog's default, so Enter
        // does not press Delete.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    auto* del = button("SpeedButton3", QStringLiteral("Delete file"));
    auto* cancel = button("SpeedButton1", QStringLiteral("Cancel selection"));
    auto* confirm = button("SpeedButton2", QStringLiteral("Confirm selection"));
    layout->addLayout(buttons);
    connect(m_Bak, &QListWidget::currentRowChanged, this, &TEpilogh::BakChange);
    connect(m_Bak, &QListWidget::itemDoubleClicked, this, &TEpilogh::SpeedButton2Click);
    connect(confirm, &QPushButton::clicked, this, &TEpilogh::SpeedButton2Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(del, &QPushButton::clicked, this, &TEpilogh::SpeedButton3Click);
}

void TEpilogh::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The list is read anew from the model at every show, so each `exec` lists the copy files as
    // they stand then.
    FormActivate();
}

void TEpilogh::FormActivate() {
    // The name is saved before the clear so that its row can be chosen again: with "morning" in
    // `Onoma` and still listed, that row becomes current; if it is gone, no row is current and
    // `Onoma` keeps "morning".
    const QString keep = m_Onoma->text();
    m_Bak->clear();
    m_Bak->addItems(m_model.TEpilogh());
    const auto found = m_Bak->findItems(keep, Qt::MatchExactly);
    if (!found.isEmpty()) m_Bak->setCurrentItem(found.first());
}

void TEpilogh::BakChange() {
    // When the current row goes to -1, as `clear` makes it, there is no item and the name is left
    // as it was.
    if (QListWidgetItem* item = m_Bak->currentItem()) m_Onoma->setText(item->text());
}

QString TEpilogh::Onoma() const {
    return m_Onoma->text();
}

void TEpilogh::SpeedButton2Click() {
    if (m_Onoma->text().isEmpty()) return;
    // An empty name does nothing; a result that shows a message keeps the dialog open over a
    // warning, and only a silent result accepts it.
    const editor::EditorResult result = m_model.confirmCopyFile(m_Onoma->text());
    if (result.shows()) {
        m_prompts.warn(this, result.message);
        return;
    }
    accept();
}

void TEpilogh::SpeedButton3Click() {
    if (m_Onoma->text().isEmpty()) return;
    if (!m_prompts.confirm(this, editor::ProgramModel::confirmDeleteCopy(m_Onoma->text()))) return;
    const editor::EditorResult result = m_model.deleteCopyFile(m_Onoma->text());
    if (result.shows()) m_prompts.warn(this, result.message);
    // The name is cleared before the list is re-read, so `FormActivate` has no name to select
    // again, even if the delete failed.
    m_Onoma->clear();
    FormActivate();
}

} // namespace veltra::playout
