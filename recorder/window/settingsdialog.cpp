/*
 * The recorder's settings dialog. load fills the widgets from a RecorderSettings. values copies
 * them back into a given RecorderSettings, so fields the dialog does not show pass through.
 * setDrives must run before load and values: the disk list keys each check box by the drive letter
 * stored under Qt::UserRole. exec notes the values as the dialog opens, and reject loads them
 * back, so every way of cancelling undoes the edits. The program field is read-only; a click on it
 * opens the program chooser through RecorderPrompts.
 */
#include "recorder/window/settingsdialog.h"

#include "manual/helpwindow.h"
#include "recorder/window/recprompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace veltra::rec {

namespace {

// Opens the program chooser when the read-only program field is clicked.
class ClickFilter final : public QObject {
  public:
    ClickFilter(QObject* parent, std::function<void()> click) : QObject(parent), m_click(std::move(click)) {}
    // Fires on the release of any mouse button, and returns the base result so the line edit still
    // receives the click.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) m_click();
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> m_click;
};

} // namespace

Tryumiseis::Tryumiseis(RecorderPrompts& prompts, QWidget* parent) : QDialog(parent), m_prompts(prompts) {
    setObjectName(QStringLiteral("Tryumiseis"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    setFixedSize(560, 376);
    manual::setHelpPage(this, QStringLiteral("recorder.html#settings"));

    auto* general = new QGroupBox(QStringLiteral("General settings"), this);
    general->setGeometry(10, 8, 270, 316);
    // Positions are relative to `owner`, the group box.
    const auto check = [](QWidget* owner, const char* name, const QString& text, const QString& hint, int y) {
        auto* c = new QCheckBox(text, owner);
        c->setObjectName(QString::fromLatin1(name));
        c->setToolTip(hint);
        c->setGeometry(10, y, 250, 22);
        return c;
    };
    m_keepUNDO = check(general, "keepUNDO", QStringLiteral("Cancel function is enabled"),
                       QStringLiteral("If checked, you can undo the last audio process you have done"), 24);
    m_askFIRST = check(general, "askFIRST", QStringLiteral("Ask you for the audio procedures"),
                       QStringLiteral("If you don't check, audio procedures it will be done without your "
                                      "permission "),
                       48);
    const QString desText = QStringLiteral("Check hard disk/s you want active for recordings");
    auto* desLabel = new QLabel(desText, general);
    desLabel->setGeometry(10, 72, 250, 34);
    desLabel->setWordWrap(true);
    desLabel->setToolTip(desText);
    m_des = new QListWidget(general);
    m_des->setObjectName(QStringLiteral("des"));
    m_des->setToolTip(desText);
    m_des->setGeometry(10, 106, 250, 100);
    auto* extLabel = new QLabel(QStringLiteral("Audio extr. external program"), general);
    extLabel->setGeometry(10, 212, 250, 20);
    m_Edit1 = new QLineEdit(general);
    m_Edit1->setObjectName(QStringLiteral("Edit1"));
    m_Edit1->setReadOnly(true);
    m_Edit1->setToolTip(QStringLiteral("Set external audio extraction program"));
    m_Edit1->setGeometry(10, 234, 250, 24);
    // The filter is parented to the field and is deleted with it.
    m_Edit1->installEventFilter(new ClickFilter(m_Edit1, [this] { Edit1Click(); }));
    const QString pageHint =
        QStringLiteral("The code page the titles and artists of ID3v1 tags are written in "
                       "(tags carry none of their own); used when audio files are "
                       "imported");
    auto* pageLabel = new QLabel(QStringLiteral("Tag code page"), general);
    pageLabel->setGeometry(10, 264, 250, 20);
    pageLabel->setToolTip(pageHint);
    m_tagCodePage = new QComboBox(general);
    m_tagCodePage->setObjectName(QStringLiteral("tagCodePage"));
    m_tagCodePage->setToolTip(pageHint);
    m_tagCodePage->setGeometry(10, 286, 250, 24);
    // Each entry shows "name - covers" and holds the bare name as data, which is what values
    // stores.
    for (const auto& [name, covers] : tagCodePageChoices())
        m_tagCodePage->addItem(QStringLiteral("%1 - %2").arg(name, covers), name);

    auto* process = new QGroupBox(QStringLiteral("Audio process"), this);
    process->setGeometry(290, 8, 260, 316);
    m_arec = check(
        process, "arec", QStringLiteral("Enable recording from input signal"),
        QStringLiteral("If checked then recording will start when gets signal from sound card input"), 24);
    auto* senseLabel = new QLabel(QStringLiteral("Trigger's silence percent"), process);
    senseLabel->setGeometry(10, 54, 160, 22);
    m_sense = new QSpinBox(process);
    m_sense->setObjectName(QStringLiteral("sense"));
    // Values outside 1 to 99 given to load are clamped by the spin box.
    m_sense->setRange(1, 99);
    m_sense->setToolTip(QStringLiteral("Choose sensitivity for auto start recording"));
    m_sense->setGeometry(172, 52, 52, 24);
    auto* percent = new QLabel(QStringLiteral("%"), process);
    percent->setGeometry(228, 54, 20, 22);
    m_mnorm = check(process, "mnorm", QStringLiteral("Auto normalize audio track"), QString(), 90);
    m_mcomp = check(process, "mcomp", QStringLiteral("Auto compress audio track"), QString(), 114);

    auto* confirm = new QPushButton(QStringLiteral("Confirm && exit"), this);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setGeometry(250, 336, 140, 30);
    auto* cancel = new QPushButton(QStringLiteral("Cancel settings && exit"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(400, 336, 150, 30);
    connect(confirm, &QPushButton::clicked, this, &Tryumiseis::confirmClick);
    connect(cancel, &QPushButton::clicked, this, &Tryumiseis::cancelClick);
}

void Tryumiseis::setDrives(const QList<Drive>& drives) {
    m_drives = drives;
    m_des->clear();
    for (const Drive& d : drives) {
        auto* item = new QListWidgetItem(QStringLiteral("%1:  %2").arg(d.letter).arg(d.root), m_des);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Drives start checked; load then applies the saved choice of each letter.
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, QString(d.letter));
    }
}

void Tryumiseis::load(const RecorderSettings& s) {
    m_keepUNDO->setChecked(s.undo);
    m_askFIRST->setChecked(s.ask);
    m_Edit1->setText(s.audioExtractor);
    // A name set by hand in radio.ini that the list does not hold is kept, as it is.
    int page = m_tagCodePage->findData(s.tagCodePage.trimmed(), Qt::UserRole, Qt::MatchFixedString);
    if (page < 0 && !s.tagCodePage.trimmed().isEmpty()) {
        m_tagCodePage->addItem(s.tagCodePage.trimmed(), s.tagCodePage.trimmed());
        page = m_tagCodePage->count() - 1;
    }
    // An empty setting selects the first entry.
    m_tagCodePage->setCurrentIndex(std::max(page, 0));
    m_arec->setChecked(s.autoRec);
    m_sense->setValue(s.sensitivity);
    m_mnorm->setChecked(s.normalize);
    m_mcomp->setChecked(s.compression);
    for (int i = 0; i < m_des->count(); ++i) {
        QListWidgetItem* item = m_des->item(i);
        const QChar letter = item->data(Qt::UserRole).toString().at(0);
        // A letter absent from the saved disks counts as checked.
        item->setCheckState(s.disks.value(letter, true) ? Qt::Checked : Qt::Unchecked);
    }
}

// `s` is taken by value, so fields the dialog does not cover are returned as passed.
RecorderSettings Tryumiseis::values(RecorderSettings s) const {
    s.undo = m_keepUNDO->isChecked();
    s.ask = m_askFIRST->isChecked();
    s.audioExtractor = m_Edit1->text();
    s.tagCodePage = m_tagCodePage->currentData().toString();
    s.autoRec = m_arec->isChecked();
    s.sensitivity = m_sense->value();
    s.normalize = m_mnorm->isChecked();
    s.compression = m_mcomp->isChecked();
    for (int i = 0; i < m_des->count(); ++i) {
        const QListWidgetItem* item = m_des->item(i);
        // The letter of every listed drive is written, and letters of other drives in `s` are
        // kept.
        s.disks[item->data(Qt::UserRole).toString().at(0)] = item->checkState() == Qt::Checked;
    }
    return s;
}

int Tryumiseis::exec() {
    // The snapshot starts from a default RecorderSettings; load reads back only the fields the
    // dialog covers.
    m_noted = values({});
    return QDialog::exec();
}

void Tryumiseis::confirmClick() {
    accept();
}

void Tryumiseis::cancelClick() {
    reject();
}

void Tryumiseis::reject() {
    // Overriding reject rather than cancelClick is what makes Esc and the close button restore the
    // values too.
    load(m_noted); // Cancel, Esc and the frame's close button all put the noted values back
    QDialog::reject();
}

void Tryumiseis::Edit1Click() {
    const QString chosen = m_prompts.programFile(this, m_Edit1->text());
    // A cancelled chooser keeps the previous program.
    if (!chosen.isEmpty()) m_Edit1->setText(chosen);
}

} // namespace veltra::rec
