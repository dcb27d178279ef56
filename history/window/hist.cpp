/*
 * Builds the history viewer window TForm1 and the ViewerPrompts behind which it keeps its dialogs,
 * the mounted volumes and the printer lookup. TForm1 builds its controls once and sets today's
 * date on its first show. It fills the "Save to" box from the removable volumes, the folder
 * remembered in radio.ini and the operator's picks. Search fills the list from the session's rows,
 * save runs Search again and writes the export file to the folder chosen, and print lays out the
 * report and sends it to the printer or to a PDF. Two fields carry the folder choice across calls:
 * m_exportChosen, the folder the operator picked in the box, and m_exportUnremembered, a picked
 * folder that radio.ini could not store.
 */
#include "history/window/hist.h"

#include "common/ini.h"
#include "common/recordfile.h"
#include "history/print/printhistory.h"
#include "history/window/icons.h"
#include "history/window/rowdelegate.h"
#include "manual/helpwindow.h"
#include "ui/frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QToolButton>

namespace veltra::hist {

namespace {
// Forces the alpha byte to opaque: 0x388AA9 becomes 0xFF388AA9.
QColor colour(quint32 rgb) {
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}
const QString kAppTitle = QStringLiteral("HISTORY");
} // namespace

bool ViewerPrompts::confirmExport(QWidget* parent, const QString& text) {
    // Any answer but OK returns false.
    return QMessageBox::information(parent, kAppTitle, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

QString ViewerPrompts::askExportFolder(QWidget* parent) {
    // The dialog starts in the home folder; QFileDialog returns an empty string when it is
    // cancelled.
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Folder for history exports"),
                                             QDir::homePath());
}

QString ViewerPrompts::askPdfFile(QWidget* parent, const QString& suggestedName) {
    const auto answer = QMessageBox::question(
        parent, kAppTitle, QStringLiteral("No printer is installed. Save the report as a PDF file?"),
        QMessageBox::Yes | QMessageBox::No);
    // No returns an empty path, and the caller then stops.
    if (answer != QMessageBox::Yes) return {};
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save the report as PDF"),
                                        QDir::home().filePath(suggestedName),
                                        QStringLiteral("PDF files (*.pdf)"));
}

void ViewerPrompts::warn(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, kAppTitle, text);
}

QList<Volume> ViewerPrompts::volumes() {
    return mountedVolumes();
}

QString ViewerPrompts::printerName() {
    return Tprintt::defaultPrinterName();
}

TForm1::TForm1(HistorySession& session, std::function<QDate()> today, std::unique_ptr<ViewerPrompts> prompts,
               QWidget* parent)
    : QWidget(parent), m_session(session), m_today(std::move(today)),
      m_prompts(prompts ? std::move(prompts) : std::make_unique<ViewerPrompts>()) {
    setObjectName(QStringLiteral("TForm1"));
    ui::frameMainWindow(this, QStringLiteral("History"));
    buildControls();
    // The window is centred only after its controls exist.
    ui::centreOnScreen(this);
}

TForm1::~TForm1() = default;

QToolButton* TForm1::button(const char* name, int x, const QString& hint, const QIcon& icon) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    // Buttons are 25 by 25 at y 4, placed 24 pixels apart along x (help 652, search 676, save 700,
    // and so on).
    b->setGeometry(x, 4, 25, 25);
    b->setAutoRaise(true);
    b->setToolTip(hint);
    b->setIcon(icon);
    return b;
}

void TForm1::buildControls() {
    ui::bigTitle(this, QStringLiteral("VELTRA history"), QPoint(44, 18));

    const auto check = [this](const char* name, int y, const QString& text, const QString& hint, bool on,
                              const QString& background) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(on);
        c->setToolTip(hint);
        c->setStyleSheet(QStringLiteral("QCheckBox { color: white; background: %1; padding-right: 4px; }")
                             .arg(background));
        c->move(320, y);
        c->adjustSize();
        return c;
    };
    // Music and commercials start checked and jingles unchecked, the same as KindSelection's
    // defaults.
    m_mus = check("mus", 16, QStringLiteral("Music"),
                  QStringLiteral("Check to see which songs had been executed"), true,
                  QStringLiteral("transparent"));
    m_adv = check("adv", 36, QStringLiteral("Commercials"),
                  QStringLiteral("Check to see which commercials had been executed"), true,
                  QStringLiteral("red"));
    m_jin = check("jin", 56, QStringLiteral("Jingles"),
                  QStringLiteral("Check to see which jingles had been executed"), false,
                  colour(kJinglesLabelColour).name());

    m_apo = new QDateEdit(this);
    m_apo->setObjectName(QStringLiteral("apo"));
    m_apo->setGeometry(432, 32, 237, 21);
    // The date shows in the system locale's long date format.
    m_apo->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    m_apo->setCalendarPopup(true);
    QFont bold = m_apo->font();
    bold.setBold(true);
    m_apo->setFont(bold);
    m_apo->setToolTip(QStringLiteral("History date"));

    connect(button("SpeedButton1", 676, QStringLiteral("Search history"), buttonIcon(ButtonPicture::Search)),
            &QToolButton::clicked, this, &TForm1::CREATEq);
    connect(button("SpeedButton4", 700, QStringLiteral("Save to diskette"), buttonIcon(ButtonPicture::Save)),
            &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(button("SpeedButton3", 724, QStringLiteral("Print"), buttonIcon(ButtonPicture::Print)),
            &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(button("help", 652, QStringLiteral("Help F1"), buttonIcon(ButtonPicture::Help)),
            &QToolButton::clicked, this, [this] { manual::showHelp(this, QStringLiteral("history.html")); });
    manual::setHelpPage(this, QStringLiteral("history.html"));
    connect(button("ba", 748, QStringLiteral("Minimize VELTRA history"), buttonIcon(ButtonPicture::Minimise)),
            &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(button("SpeedButton2", 772, QStringLiteral("Exit"), buttonIcon(ButtonPicture::Exit)),
            &QToolButton::clicked, this, &QWidget::close);

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPointSize(8);
    // Each header panel starts one pixel before the previous one ends (64 + 49 = 113, the next at
    // 112), so the panels overlap by a pixel.
    const struct {
        const char* text;
        int x, w;
    } headers[] = {{"Time", 64, 49},
                   {"Title", 112, 129},
                   {"Artist/customer", 240, 117},
                   {"CD title", 356, 129},
                   {"Songwritter/Trans.", 484, 133},
                   {"Composer/Arr.", 616, 125}};
    for (const auto& h : headers) {
        auto* panel = new QLabel(QString::fromLatin1(h.text), this);
        panel->setGeometry(h.x, 88, h.w, 17);
        panel->setFont(small);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setAutoFillBackground(true);
    }

    m_lista = new QListWidget(this);
    m_lista->setObjectName(QStringLiteral("lista"));
    m_lista->setGeometry(64, 104, 676, 465);
    // The list's 8-point font, condensed so that a time and the 30 characters of a title fit their
    // columns as they did in the narrower MS Sans Serif.
    QFont rowFont(QStringLiteral("DejaVu Sans Condensed"));
    rowFont.setPixelSize(10);
    m_lista->setFont(rowFont);
    m_lista->setItemDelegate(new RowDelegate(m_lista));
    // Uniform item sizes let the list skip measuring each item.
    m_lista->setUniformItemSizes(true);
    m_lista->setToolTip(QStringLiteral("Executed audio tracks"));
    m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lista->setFrameStyle(QFrame::NoFrame);
    m_lista->setStyleSheet(QStringLiteral("QListWidget { background: %1; }").arg(colour(kListColour).name()));

    m_listBox1 = new QListWidget(this);
    m_listBox1->setObjectName(QStringLiteral("ListBox1"));
    m_listBox1->hide();
    m_listBox2 = new QListWidget(this);
    m_listBox2->setObjectName(QStringLiteral("ListBox2"));
    // The hidden ListBox2 holds the string table, and TForm1::shelp reads the texts from its
    // items.
    m_listBox2->addItems(stringTable());
    m_listBox2->hide();

    // Where the export goes: the removable media and the remembered folder, and a new folder on request.
    auto* saveTo = new QLabel(QStringLiteral("Save to:"), this);
    saveTo->setGeometry(432, 60, 54, 21);
    saveTo->setStyleSheet(QStringLiteral("color: white; background: transparent; font-weight: bold;"));
    m_exportTo = new QComboBox(this);
    m_exportTo->setObjectName(QStringLiteral("exportTo"));
    m_exportTo->setGeometry(488, 60, 252, 21);
    m_exportTo->setToolTip(QStringLiteral("Folder the history is saved to"));
    // activated is emitted only on the operator's choice, not on setCurrentIndex, so
    // refreshExportChoice does not call back into this slot.
    connect(m_exportTo, &QComboBox::activated, this, &TForm1::exportToActivated);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setGeometry(64, 574, 676, 18);
    m_status->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void TForm1::paintEvent(QPaintEvent*) {
    ui::paintGradient(this, QColor(0, 32, 96), QColor(0, 128, 160));
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // showEvent runs on every show, for example after a restore from minimised; m_activated limits
    // the date reset to the first show.
    if (!m_activated) FormActivate();
}

void TForm1::FormActivate() {
    m_activated = true;
    m_apo->setDate(m_today());
    refreshExportChoice();
}

void TForm1::refreshExportChoice() {
    const QList<Volume> volumes = m_prompts->volumes();
    // The remembered folder is read from radio.ini again on every refresh.
    QStringList folders = exportFolders(volumes, rememberedExportFolder(m_session.iniPath()));
    // A folder picked that radio.ini could not keep still serves this run.
    if (!m_exportUnremembered.isEmpty() && !folders.contains(m_exportUnremembered) &&
        QFileInfo(m_exportUnremembered).isDir())
        folders.append(m_exportUnremembered);
    // Blocks the box's signals while it is cleared and filled again.
    const QSignalBlocker block(m_exportTo);
    m_exportTo->clear();
    for (const QString& folder : folders) {
        bool medium = false;
        for (const Volume& v : volumes)
            medium = medium || (v.removable && v.rootPath == folder);
        // A long path keeps its beginning and its end (the medium's or the folder's own name); the whole
        // path is the item's hint and is said on the status line after a save.
        const QString prefix = medium ? QStringLiteral("Removable: ") : QString();
        const QFontMetrics metrics(m_exportTo->font());
        // The text may use the box width less 34 pixels and the prefix's width: 218 pixels less
        // the prefix at the 252-pixel width set in buildControls.
        const int room = m_exportTo->width() - 34 - metrics.horizontalAdvance(prefix);
        m_exportTo->addItem(
            prefix + metrics.elidedText(QDir::toNativeSeparators(folder), Qt::ElideMiddle, room), folder);
        m_exportTo->setItemData(m_exportTo->count() - 1, QDir::toNativeSeparators(folder), Qt::ToolTipRole);
    }
    // This placeholder's data is empty, so exportFolder is empty and a save asks for a folder.
    if (folders.isEmpty()) m_exportTo->addItem(QStringLiteral("No folder chosen yet"), QString());
    // Always the last item; exportToActivated recognises it by index count() - 1.
    m_exportTo->addItem(QStringLiteral("Another folder..."), QString());
    if (!folders.contains(m_exportChosen)) m_exportChosen.clear(); // taken out or gone: the usual choice
    // The folder items were added first and in the order of `folders`, so indexOf gives their
    // index in the box. An empty choice selects item 0, which is chooseExportFolder's folder or
    // the placeholder.
    m_exportTo->setCurrentIndex(m_exportChosen.isEmpty() ? 0 : int(folders.indexOf(m_exportChosen)));
}

QString TForm1::exportFolder() const {
    return m_exportTo->currentData().toString();
}

bool TForm1::pickExportFolder(bool operatorsChoice) {
    const QString picked = m_prompts->askExportFolder(this);
    // A cancelled dialog returns false and remembers nothing.
    if (picked.isEmpty()) return false;
    try {
        rememberExportFolder(m_session.iniPath(), picked);
        m_exportUnremembered.clear();
    } catch (const IniError& e) {
        // The folder is kept for this run, so refreshExportChoice still offers it although
        // radio.ini lacks it.
        m_exportUnremembered = picked;
        m_prompts->warn(this, QStringLiteral("The export folder could not be remembered: %1")
                                  .arg(QString::fromLocal8Bit(e.what())));
    }
    // Picked at an export with no folder known, it is simply the remembered folder, which a medium put
    // in later goes before.
    if (operatorsChoice || !m_exportUnremembered.isEmpty()) m_exportChosen = picked;
    refreshExportChoice();
    return true;
}

void TForm1::exportToActivated(int index) {
    if (index == m_exportTo->count() - 1) {
        // After a cancelled pick, the refresh moves the box off "Another folder..." to the
        // previous selection.
        if (!pickExportFolder(true)) refreshExportChoice();
        return;
    }
    const QString folder = m_exportTo->itemData(index).toString();
    // Any folder item picked becomes the operator's choice, so a medium put in later does not take
    // its place.
    m_exportChosen = folder;
    refreshExportChoice();
}

QString TForm1::shelp(int index) const {
    const QListWidgetItem* item = m_listBox2->item(index);
    // Reads the hidden ListBox2; an index with no item gives an empty string.
    return item ? item->text() : QString();
}

KindSelection TForm1::selection() const {
    return {m_mus->isChecked(), m_adv->isChecked(), m_jin->isChecked()};
}

QStringList TForm1::rows() const {
    QStringList out;
    for (int i = 0; i < m_lista->count(); ++i)
        out.append(m_lista->item(i)->text());
    return out;
}

QString TForm1::statusText() const {
    return m_status->text();
}

void TForm1::setStatus(const QString& text) {
    m_status->setText(text);
}

void TForm1::CREATEq() {
    m_lista->clear();
    // With no kind checked, the session returns no rows and the list stays empty.
    m_lista->addItems(m_session.rows(m_apo->date(), selection()));
}

void TForm1::SpeedButton4Click() {
    // The confirmation text comes from the string table; Cancel ends the save before anything is
    // read.
    if (!m_prompts->confirmExport(this, shelp(kTextInsertDiskette))) return;
    // Search runs again, so the export follows the current date and check boxes rather than what
    // the list showed before.
    CREATEq();
    m_listBox1->clear();
    // The rows pass through the hidden ListBox1 and are then read back into `lines`.
    m_listBox1->addItems(rows());
    QStringList lines;
    for (int i = 0; i < m_listBox1->count(); ++i)
        lines.append(m_listBox1->item(i)->text());

    refreshExportChoice(); // media put in or taken out since
    // With no folder known, the operator is asked; the folder picked here is passed with
    // operatorsChoice false, and a cancel ends the save.
    if (exportFolder().isEmpty() && !pickExportFolder(false)) return;
    const QString folder = exportFolder();
    const QDate date = m_apo->date();
    try {
        const QString path = writeExportFile(folder, m_session.exportName(date),
                                             m_session.exportBytes(lines, date, selection(), m_today()));
        setStatus(QStringLiteral("Saved to %1").arg(QDir::toNativeSeparators(path)));
    } catch (const RecordFileError& e) {
        // The warning shows the exception's text, and the status line keeps its earlier text.
        m_prompts->warn(this, QString::fromLocal8Bit(e.what()));
    }
}

void TForm1::SpeedButton3Click() {
    const QDate date = m_apo->date();
    const QList<ReportPage> pages = m_session.report(date, selection(), m_today());
    // No pages, because no entries or no kind checked, end the print without a message.
    if (pages.isEmpty()) return;
    const QString printer = m_prompts->printerName();
    if (printer.isEmpty()) {
        const QString path = m_prompts->askPdfFile(
            this, QFileInfo(m_session.exportName(date)).completeBaseName() + QStringLiteral(".pdf"));
        if (path.isEmpty()) return;
        const QString error = Tprintt::writePdf(path, pages);
        if (!error.isEmpty())
            m_prompts->warn(this, error);
        else
            setStatus(QStringLiteral("Saved %1 page(s) to %2")
                          .arg(pages.size())
                          .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // The wait cursor is restored before any warning is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString error = Tprintt::printPages(printer, pages);
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty())
        m_prompts->warn(this, error);
    else
        setStatus(QStringLiteral("Sent %1 page(s) to the printer %2").arg(pages.size()).arg(printer));
}

} // namespace veltra::hist
