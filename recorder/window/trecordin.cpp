/*
 * Builds and runs the recorder window: the constructor lays out fixed-position widgets (the top
 * buttons, the library grid with its kind filter and search, both panels, the shortcuts), creates
 * the kinds and settings dialogs, then fills the kind lists and the grid. The grid model reads
 * rows through the LibraryEditor. Grid moves, header clicks, searches and kind choices go to the
 * editor, and then reloadGrid and showCurrentRow show its view again. Editor failures are reported
 * through reportEditorError, which queues a single message until the current event has finished.
 * radio.ini is read on the first show (FormActivate) and written at close (saveSettings);
 * ButtonCondition runs from reloadGrid only after that first activation. Work done outside the
 * window goes through the hooks, and each hook is checked for being set before it is called.
 */
#include "recorder/window/trecordin.h"

#include "common/ini.h"
#include "manual/helpwindow.h"
#include "recorder/core/messages.h"
#include "recorder/window/kinds.h"
#include "recorder/window/librarygrid.h"
#include "recorder/window/recinfo.h"
#include "recorder/window/recprompts.h"
#include "recorder/window/settingsdialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QToolButton>

namespace veltra::rec {

// A null `prompts` is replaced by a default RecorderPrompts, and an empty `volumes` falls back to
// mountedVolumes, so the members never hold an empty value.
TRecordin::TRecordin(LibraryDatabase& library, const QString& installation, std::unique_ptr<QSettings> store,
                     RecorderHooks hooks, std::unique_ptr<RecorderPrompts> prompts,
                     std::function<QList<Volume>()> volumes, QWidget* parent)
    : QWidget(parent), m_library(library), m_installation(installation), m_store(std::move(store)),
      m_hooks(std::move(hooks)),
      m_prompts(prompts ? std::move(prompts) : std::make_unique<RecorderPrompts>()),
      m_volumes(volumes ? std::move(volumes) : std::function<QList<Volume>()>(&mountedVolumes)) {
    setObjectName(QStringLiteral("TRecordin"));
    setWindowTitle(QStringLiteral("Audio Recorder"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(800, 600);
    QFont base(QStringLiteral("DejaVu Sans"));
    base.setPixelSize(11);
    setFont(base);
    // The editor must exist before buildLibrary, because the grid model is built over *m_editor.
    // When cues or a file are written, the loudness of that one track is measured again.
    m_editor = std::make_unique<LibraryEditor>(m_library);
    m_editor->cuesOrFileWritten = [this](qint32 aa) { measureLoudness({aa}); };
    // The record panel is built before the audio panel because buildAudioPanel ends in
    // applyButtons, which reads m_filename through refreshDisplay.
    buildTop();
    buildLibrary();
    buildRecordPanel();
    buildAudioPanel();
    buildShortcuts();
    m_kinds = new TKinds(m_library, *m_prompts, this);
    m_settingsDialog = new Tryumiseis(*m_prompts, this);
    // Centres the window on the available screen area. For example, a 1920x1040 area has its
    // centre at (960,520); minus the 800x600 rect's centre (399,299), the window moves to
    // (561,221).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // m_activated is still false here, so reloadGrid skips ButtonCondition until FormActivate runs
    // at the first show.
    reloadKinds();
    reloadGrid();
}

TRecordin::~TRecordin() = default;

// The button belongs to `parent` through Qt's parent-child tree, so callers keep only a raw
// pointer to it.
QToolButton* TRecordin::button(QWidget* parent, const char* name, const QString& text, const QString& hint,
                               const QRect& geometry) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus); // keys stay with the grid and the fields
    return b;
}

// Paints a vertical gradient over the frameless window and a 1-pixel border. adjusted(0,0,-1,-1)
// keeps the right and bottom border lines inside the 800x600 area.
void TRecordin::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(18, 52, 104));
    g.setColorAt(1, QColor(6, 22, 48));
    p.fillRect(rect(), g);
    p.setPen(QColor(90, 120, 170));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TRecordin::buildTop() {
    auto* title = new QLabel(QStringLiteral("VELTRA recorder"), this);
    title->setObjectName(QStringLiteral("bigTitle"));
    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPixelSize(27);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    title->move(14, 10);
    title->adjustSize();
    auto* shadow = new QGraphicsDropShadowEffect(title);
    shadow->setOffset(2, 2);
    shadow->setColor(Qt::black);
    shadow->setBlurRadius(2);
    title->setGraphicsEffect(shadow);

    struct Top {
        const char* name;
        const char* text;
        const char* hint;
        int width;
        void (TRecordin::*slot)();
    };
    const Top tops[] = {
        {"kindsB", "Kinds", "Create audio track's kinds", 54, &TRecordin::kindsClick},
        {"settingsB", "Settings", "Settings F11", 64, &TRecordin::settingsClick},
        {"helpB", "Help", "Help F1", 46, &TRecordin::helpClick},
        {"aboutB", "About", "About VELTRA recorder", 50, &TRecordin::aboutClick},
        {"minimizeB", "_", "Minimize VELTRA recorder", 28, nullptr},
        {"exitB", "Exit", "Exit", 46, &TRecordin::exitClick},
    };
    // Works back from x=790 so the row of buttons ends there. The widths 54+64+46+50+28+46=288,
    // plus six 4-pixel gaps, give 312, so x=478; adding 4 back for the missing last gap gives a
    // start of 482, and Exit then ends at 744+46=790.
    int x = 790;
    for (const Top& t : tops)
        x -= t.width + 4;
    x += 4;
    for (const Top& t : tops) {
        auto* b = button(this, t.name, QString::fromLatin1(t.text), QString::fromLatin1(t.hint),
                         QRect(x, 14, t.width, 26));
        b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(255,255,255,30); "
                                        "border: 1px solid rgba(255,255,255,90); border-radius: 3px; } "
                                        "QToolButton:hover { background: rgba(255,255,255,70); }"));
        // An entry with a null slot (the "_" button) minimizes the window instead of calling a
        // member.
        if (t.slot)
            connect(b, &QToolButton::clicked, this, t.slot);
        else
            connect(b, &QToolButton::clicked, this, &QWidget::showMinimized);
        x += t.width + 4;
    }
}

void TRecordin::buildLibrary() {
    const QString light = QStringLiteral("color: white; background: transparent;");
    auto* kindLabel = new QLabel(QStringLiteral("Kind"), this);
    kindLabel->setStyleSheet(light);
    kindLabel->setGeometry(10, 58, 34, 24);
    m_kindFilter = new QComboBox(this);
    m_kindFilter->setObjectName(QStringLiteral("kindFilter"));
    m_kindFilter->setToolTip(
        QStringLiteral("Choose which kind of audio tracks you want to appeared in audio library"));
    m_kindFilter->setGeometry(44, 58, 150, 24);
    // `activated` fires only on a choice by the operator, not on setCurrentIndex, so filling or
    // resetting the filter in code never filters the library.
    connect(m_kindFilter, &QComboBox::activated, this,
            [this](int i) { kindChosen(m_kindFilter->itemText(i)); });
    auto* all = button(this, "viewAll", QStringLiteral("View all"), QStringLiteral("View all audio tracks"),
                       QRect(198, 58, 64, 24));
    connect(all, &QToolButton::clicked, this, &TRecordin::viewAllClick);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("ereyna"));
    m_search->setToolTip(QStringLiteral("Type search text and then press Enter to start searching"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setGeometry(272, 58, 158, 24);
    connect(m_search, &QLineEdit::returnPressed, this, &TRecordin::searchIN);
    auto* go = button(this, "searchB", QStringLiteral("Search"), QStringLiteral("Search now"),
                      QRect(434, 58, 56, 24));
    connect(go, &QToolButton::clicked, this, &TRecordin::searchIN);

    // The model reads rows through the editor. A failed read is reported in the same queued way as
    // the editor's other errors.
    m_model = new LibraryGridModel(*m_editor, this);
    m_model->readFailed = [this] { reportEditorError(); };
    m_grid = new LibraryGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setToolTip(QStringLiteral("Audio Library"));
    m_grid->setModel(m_model);
    m_grid->setGeometry(10, 88, 480, 502);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->setStyleSheet(QStringLiteral(
        "QTableView { background: #0b1d3a; alternate-background-color: #10264a; color: white; "
        "gridline-color: #27406a; selection-background-color: #2f6fd0; selection-color: white; } "
        "QHeaderView::section { background: #d8dde6; color: black; padding: 1px 3px; border: 0px; "
        "border-right: 1px solid #9aa4b4; }"));
    m_grid->setAlternatingRowColors(true);
    QFont header(QStringLiteral("DejaVu Sans"));
    header.setPixelSize(11);
    header.setBold(true);
    header.setStretch(QFont::SemiCondensed);
    m_grid->horizontalHeader()->setFont(header);
    // All eight columns within the grid's width, so kind, beats, year and loudness are seen without
    // scrolling; a title cut short in its column is shown whole in its hint.
    const int widths[] = {100, 76, 68, 60, 46, 37, 39, 38};
    // Keeps the width table the same length as the model's columns, so the loop below never reads
    // past `widths`.
    static_assert(std::size(widths) == size_t(LibraryGridModel::kColumnTotal));
    m_grid->horizontalHeader()->setFixedHeight(32);
    for (int c = 0; c < LibraryGridModel::columnCountStatic(); ++c)
        m_grid->setColumnWidth(c, widths[c]);
    // A touch on the grid goes to the editor first. Then the row that was current before is
    // redrawn and the panel shows the row that is current now.
    m_grid->touched = [this] {
        const int before = m_editor->current();
        m_editor->gridTouched();
        reportEditorError();
        m_model->rowChanged(before);
        showCurrentRow();
    };
    // A header click orders the view by that column's field and reloads the grid, which selects
    // the editor's current row again.
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_editor->orderBy(LibraryGridModel::fieldOfColumn(column));
        reloadGrid();
        reportEditorError();
    });
    // Only operator moves arrive here: reloadGrid blocks the selection model's signals while it
    // selects a row in code.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridMoved(current.row()); });
}

void TRecordin::buildShortcuts() {
    struct Key {
        QKeySequence key;
        std::function<void()> run;
    };
    // The keys check the same state that enables their buttons (m_rec, m_CANundo,
    // m_buttons.audio), because a shortcut would still fire while its button is disabled.
    // WindowShortcut makes them work whichever child of the window has focus.
    const QList<Key> keys = {
        {QKeySequence(Qt::Key_F11), [this] { settingsClick(); }},
        {QKeySequence(Qt::Key_F1), [this] { helpClick(); }},
        {QKeySequence(Qt::Key_Insert), [this] { synClick(); }},
        {QKeySequence(Qt::Key_Delete), [this] { plhnClick(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert),
         [this] {
             if (m_rec->isEnabled() && m_hooks.record) m_hooks.record(*this);
         }},
        {QKeySequence(Qt::Key_F5),
         [this] {
             if (m_hooks.stop) m_hooks.stop(*this);
         }},
        {QKeySequence(Qt::Key_F4),
         [this] {
             if (m_buttons.audio && m_hooks.play) m_hooks.play(*this);
         }},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert),
         [this] {
             if (m_hooks.insertFromDisk) m_hooks.insertFromDisk(*this);
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_Z),
         [this] {
             if (m_CANundo->isEnabled() && m_hooks.undo) m_hooks.undo(*this);
         }},
    };
    for (const Key& k : keys) {
        auto* a = new QAction(this);
        a->setShortcut(k.key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, k.run);
        addAction(a);
    }
}

// Refills both kind lists and keeps each one's choice by its text. When that text is gone,
// findText returns -1 and the combo shows nothing. A LibraryError from kinds() leaves both lists
// untouched and shows a warning.
void TRecordin::reloadKinds() {
    try {
        const QStringList kinds = m_library.kinds();
        const QString filter = m_kindFilter->currentText();
        m_kindFilter->clear();
        m_kindFilter->addItems(kinds);
        m_kindFilter->setCurrentIndex(m_kindFilter->findText(filter));
        // m_showing is put back to its earlier value rather than to false, so a call made while
        // the panel is already being filled does not end that state early.
        const bool was = m_showing;
        m_showing = true;
        const QString kind = m_kind->currentText();
        m_kind->clear();
        m_kind->addItems(kinds);
        m_kind->setCurrentIndex(m_kind->findText(kind));
        m_showing = was;
    } catch (const LibraryError& e) {
        libraryError(QString::fromStdString(e.what()));
    }
}

// Resets the model, then selects and scrolls to the editor's current row with selection signals
// blocked, so gridMoved is not called again for a move the editor already made. With no current
// row (-1), nothing is selected.
void TRecordin::reloadGrid() {
    m_model->reset();
    const int at = m_editor->current();
    if (at >= 0) {
        const QSignalBlocker block(m_grid->selectionModel());
        m_grid->selectRow(at);
        m_grid->setCurrentIndex(m_model->index(at, 0));
        m_grid->scrollTo(m_model->index(at, 0));
    }
    showCurrentRow();
    if (m_activated) ButtonCondition();
}

void TRecordin::libraryChanged() {
    // The editor is refreshed first, so the kind lists, the grid and ButtonCondition all read the
    // new state of the library.
    m_editor->refresh();
    reloadKinds();
    reloadGrid();
    ButtonCondition();
    reportEditorError();
    measureLoudness(); // a file taken into the current track (an import, an extraction, a recording)
}

// With no measure hook nothing happens. An empty `keys` means the current track; with no current
// row either, the hook is not called.
void TRecordin::measureLoudness(std::vector<qint32> keys) {
    if (!m_hooks.measure) return;
    if (keys.empty() && m_editor->current() >= 0) keys.push_back(m_editor->keyAt(m_editor->current()));
    if (!keys.empty()) m_hooks.measure(*this, keys);
}

// The editor returns the grid row of track `aa`, and only that row is redrawn.
void TRecordin::loudnessMeasured(qint32 aa) {
    m_model->rowChanged(m_editor->loudnessChanged(aa));
}

// A negative index or the row that is already current is ignored, so repeated signals do not call
// setCurrent twice. The row left behind is redrawn as well as the new one.
void TRecordin::gridMoved(int index) {
    if (index < 0 || index == m_editor->current()) return;
    const int before = m_editor->current();
    m_editor->setCurrent(index);
    reportEditorError();
    m_model->rowChanged(before);
    showCurrentRow();
    if (m_activated) ButtonCondition();
}

void TRecordin::libraryError(const QString& text) {
    m_prompts->warn(this, text);
}

void TRecordin::reportEditorError() {
    // At most one message is queued at a time. The lambda runs after the current event returns and
    // takes the error then, so several failures within one event give a single message with
    // whatever takeError returns.
    if (m_errorQueued || m_editor->lastError().isEmpty()) return;
    m_errorQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_errorQueued = false;
            const QString error = m_editor->takeError();
            if (!error.isEmpty()) libraryError(error);
        },
        Qt::QueuedConnection);
}

void TRecordin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_activated) FormActivate();
}

// Runs once. If radio.ini can't be read, the drive list and the settings fall back to their
// defaults and a warning is shown. Only the step button matching stepButtonOf(ms) ends up checked.
void TRecordin::FormActivate() {
    if (m_activated) return;
    m_activated = true;
    m_editor->clearFlags();
    m_compression = m_store ? readCompression(*m_store) : defaultCompressionFormat();
    try {
        IniFile ini(QDir(m_installation).filePath(QStringLiteral("radio.ini")));
        m_drives = readDriveList(ini, m_volumes());
        m_settings = readRecorderSettings(ini, m_drives.drives);
    } catch (const IniError& e) {
        m_drives = DriveList{};
        m_settings = RecorderSettings{};
        m_prompts->warn(this, QString::fromStdString(e.what()));
    }
    m_settingsDialog->setDrives(m_drives.drives);
    m_settingsDialog->load(m_settings);
    m_showFILE->setVisible(m_settings.showFile);
    m_showPCM->setVisible(!m_settings.showFile);
    m_step = m_settings.ms;
    for (int i = 0; i < 4; ++i)
        m_steps[size_t(i)]->setChecked(i == stepButtonOf(m_settings.ms));
    ButtonCondition();
}

// The dialog's values are laid over m_settings, then the window's own show-file mode and edit step
// are added. m_settings takes the result even when writing radio.ini fails.
bool TRecordin::saveSettings() {
    m_editor->post(); // an error is ignored
    if (m_store) writeCompression(*m_store, m_compression);
    RecorderSettings s = m_settingsDialog->values(m_settings);
    s.showFile = !m_showFILE->isHidden();
    s.ms = m_step;
    m_settings = s;
    try {
        IniFile ini(QDir(m_installation).filePath(QStringLiteral("radio.ini")));
        writeRecorderSettings(ini, s, m_drives);
        return true;
    } catch (const IniError& e) {
        m_prompts->warn(this, QString::fromStdString(e.what()));
        return false;
    }
}

void TRecordin::closeEvent(QCloseEvent* event) {
    // The settings are saved only once FormActivate has read them; before that, m_settings holds
    // only defaults. The stop hook then ends any preview or recording.
    if (m_activated) saveSettings();
    if (m_hooks.stop) m_hooks.stop(*this);
    QWidget::closeEvent(event);
}

void TRecordin::exitClick() {
    // m_closing blocks a second Exit while the hooks and close() are running. It is cleared
    // afterwards, so a later Exit works again if the window stays open.
    if (m_closing) return;
    m_closing = true;
    m_editor->post();
    if (m_hooks.refreshSchedules) m_hooks.refreshSchedules(*this);
    close();
    m_closing = false;
}

void TRecordin::stopClick() {
    if (m_hooks.stop) m_hooks.stop(*this);
}

void TRecordin::kindsClick() {
    // The kinds table is reloaded before the dialog opens, and both kind lists afterwards, so
    // changes made in the dialog show at once.
    m_kinds->reload();
    m_kinds->exec();
    reloadKinds();
}

void TRecordin::settingsClick() {
    // The values are read whatever exec returns: after Cancel, the dialog has put back the values
    // noted when it was shown, so m_settings keeps them.
    m_settingsDialog->exec();
    m_settings = m_settingsDialog->values(m_settings);
}

void TRecordin::aboutClick() {
    RecorderAbout about(MachineFacts::read(), this);
    about.exec();
}

void TRecordin::helpClick() {
    RecorderHelp help(this);
    help.exec();
}

QString TRecordin::standingKind() const {
    // The kinds table's current item comes first, then the first entry of m_kind, and an empty
    // string when both are missing.
    QString standing = m_kinds->grid()->currentItem() ? m_kinds->grid()->currentItem()->text() : QString();
    if (standing.isEmpty() && m_kind->count() > 0) standing = m_kind->itemText(0);
    return standing;
}

void TRecordin::synClick() {
    try {
        // The new track gets the standing kind and the current year. On failure the grid is not
        // reloaded and the Title field is not focused.
        m_editor->newTrack(standingKind(), QDate::currentDate().year());
    } catch (const LibraryError& e) {
        libraryError(QString::fromStdString(e.what()));
        return;
    }
    reloadGrid();
    if (QLineEdit* title = m_fields.value(QStringLiteral("Title"))) title->setFocus();
}

void TRecordin::plhnClick() {
    // Deletes the selected rows, or the current row when nothing is selected; with neither, it
    // does nothing. Edits are posted before the rows are turned into keys, and libraryChanged runs
    // even without a delete hook.
    std::vector<int> rows;
    for (const QModelIndex& i : m_grid->selectionModel()->selectedRows())
        rows.push_back(i.row());
    if (rows.empty() && m_editor->current() >= 0) rows.push_back(m_editor->current());
    if (rows.empty()) return;
    m_editor->post();
    if (m_hooks.deleteTracks) m_hooks.deleteTracks(*this, m_editor->keysOf(rows));
    libraryChanged();
}

// The grid is hidden while the editor searches. Each find shows it and asks whether to go on; the
// answer is returned to the editor, and the grid is hidden again only when the search goes on.
// Each setOverrideCursor is matched by a restoreOverrideCursor. At the end, an editor error is
// reported instead of the end-of-search message.
void TRecordin::searchIN() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_grid->hide();
    {
        m_editor->search(m_search->text(), [this](int index) {
            reloadGrid();
            m_grid->show();
            QApplication::restoreOverrideCursor();
            const bool more = m_prompts->confirm(this, shelp(kContinueSearching));
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (more) m_grid->hide();
            (void)index;
            return more;
        });
    }
    reloadGrid();
    QApplication::restoreOverrideCursor();
    m_grid->show();
    if (!m_editor->lastError().isEmpty()) {
        reportEditorError();
        return;
    }
    m_prompts->inform(this, shelp(kEndOfSearch));
}

void TRecordin::kindChosen(const QString& kind) {
    m_editor->chooseKind(kind);
    // The filter combo is set by text as well, so a kind chosen through a call, not the combo,
    // shows in it too.
    m_kindFilter->setCurrentIndex(m_kindFilter->findText(kind));
    reloadGrid();
    reportEditorError();
}

void TRecordin::viewAllClick() {
    m_editor->viewAll();
    // Index -1 leaves the filter showing no kind while every track is listed.
    m_kindFilter->setCurrentIndex(-1);
    reloadGrid();
    reportEditorError();
}

} // namespace veltra::rec
