/*
 * Builds and runs the program editor pane over one `editor::ProgramModel`: a top strip for the
 * music or commercials program, date, hour and minute, a row of commands, the copy-and-paste file
 * row, and the owner-drawn list `lista` with its popup menu. Each user action is passed to the
 * model, and the pane then reads everything back in `showModel`: strip colour, which toggle
 * buttons show, enabled commands, hints and the list rows. While `showModel` runs, `m_showing` is
 * set, so the signals raised by its own setters do not flow back into the model. Command results
 * go through `after`, which refreshes, shows the result's message and calls `changed`. Long
 * operations report through `progress`, and window keys come in through `editorKey`.
 */
#include "playout/window/editorpane.h"

#include "playout/window/editorlist.h"

#include "playout/window/looks.h"
#include "playout/window/prompts.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace veltra::playout {

namespace {

// A label's text in white: the pane's labels stand on its navy.
void lightText(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
}

// Strip colours passed to `winColour`; `showModel` paints the top strip with the first for a music
// program and the second for commercials.
constexpr quint32 kMusicStrip = 14798273;
constexpr quint32 kSpotStrip = 13689787;
// An editable line edit or any spin box, which includes the date edit and the hour and minute
// fields, counts as typing; a read-only line edit does not. `editorKey` uses this to leave Del,
// Ctrl+Z, Ctrl+C and Ctrl+V to the field.
bool isTextField(QWidget* w) {
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return !edit->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(w) != nullptr;
}

} // namespace

// ---- the pane ----

EditorPane::EditorPane(editor::ProgramModel& model, Prompts& prompts, QWidget* parent)
    : QFrame(parent), m_model(model), m_prompts(prompts) {
    setObjectName(QStringLiteral("panelL"));
    setFrameShape(QFrame::StyledPanel);
    setFont(uiFont(11));
    // The three builders must run before `setPrint` and `showModel`, which use the print button
    // and every widget they create; `setPrint({})` leaves Print disabled until a print function is
    // given.
    buildTop();
    buildCommands();
    buildList();
    m_TEpilogh = new TEpilogh(m_model, m_prompts, this);
    setPrint({});
    showModel();
}

void EditorPane::buildTop() {
    m_Panel = new QFrame(this);
    m_Panel->setObjectName(QStringLiteral("Panel"));
    m_Panel->setGeometry(2, 2, 397, 24);
    m_Panel->setAutoFillBackground(true);
    // Both program buttons share one rectangle, and `showModel` shows only the one that matches
    // the model's kind, so the pair acts as one toggle; each passes its own tag to
    // `MusicPROClick`.
    m_MUSICpro = toolButton(m_Panel, "MUSICpro", QStringLiteral("Music Program"),
                            QStringLiteral("Press for Commercials program"), QRect(1, 1, 152, 22));
    m_SPOTpro = toolButton(m_Panel, "SPOTpro", QStringLiteral("Commercials Program"),
                           QStringLiteral("Press for Music Program"), QRect(1, 1, 152, 22));
    for (QToolButton* b : {m_MUSICpro, m_SPOTpro})
        b->setFont(uiFont(11, true));
    connect(m_MUSICpro, &QToolButton::clicked, this, [this] { MusicPROClick(1); });
    connect(m_SPOTpro, &QToolButton::clicked, this, [this] { MusicPROClick(0); });

    m_hmeromhnia = new QDateEdit(m_Panel);
    m_hmeromhnia->setObjectName(QStringLiteral("hmeromhnia"));
    m_hmeromhnia->setToolTip(QStringLiteral("Execution Date"));
    m_hmeromhnia->setCalendarPopup(true);
    // the station's short date form, as the day files and the console show dates
    const QString format = m_model.installation().shortDateFormat();
    // With no station format set, the date falls back to day/month/year.
    m_hmeromhnia->setDisplayFormat(format.isEmpty() ? QStringLiteral("dd/MM/yyyy") : format);
    m_hmeromhnia->setGeometry(156, 1, 100, 22);
    connect(m_hmeromhnia, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // Ignored during `showModel` and when the date already equals the model's, so
        // `showModel`'s own `setDate` does not call `hmeromhniaChange` again; `dateShown` gets the
        // model's date after the change rather than `d`.
        if (m_showing || d == m_model.date()) return;
        m_model.hmeromhniaChange(d);
        if (dateShown) dateShown(m_model.date());
        showModel();
    });

    m_HH = new TwoDigitSpin(0, 23, m_Panel);
    m_HH->setObjectName(QStringLiteral("HH"));
    m_HH->setToolTip(QStringLiteral("Set Hour"));
    m_HH->setGeometry(259, 1, 40, 22);
    auto* colon = new QLabel(QStringLiteral(":"), m_Panel);
    colon->setGeometry(300, 1, 5, 22);
    m_MM = new TwoDigitSpin(0, 59, m_Panel);
    m_MM->setObjectName(QStringLiteral("MM"));
    m_MM->setToolTip(QStringLiteral("Select Minutes"));
    m_MM->setGeometry(306, 1, 40, 22);
    for (TwoDigitSpin* s : {m_HH, m_MM})
        s->setFont(uiFont(11, true));
    connect(m_HH, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_showing || v < 0 || v > 23) return; // a step beyond an end wraps round first
        m_model.HHChange(v);
    });
    connect(m_MM, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_showing || v < 0 || v > 59) return;
        m_model.MMChange(v);
    });

    // Like the program buttons, Seq. and Rand. share one place; `showModel` shows one of them,
    // chosen by `randomShown`, and only for a music program.
    m_cycleIN = toolButton(m_Panel, "cycleIN", QStringLiteral("Seq."),
                           editor::Fhelp(4), QRect(349, 1, 46, 22));
    m_randomIN = toolButton(m_Panel, "randomIN", QStringLiteral("Rand."),
                            editor::Fhelp(5), QRect(349, 1, 46, 22));
    // Both buttons run the same handler: `randomINClick`, then a full refresh, which swaps which
    // of the two is visible.
    for (QToolButton* b : {m_cycleIN, m_randomIN})
        connect(b, &QToolButton::clicked, this, [this] {
            m_model.randomINClick();
            showModel();
        });
}

void EditorPane::buildCommands() {
    const int y = 29;
    m_SpeedButton9 = toolButton(this, "SpeedButton9", QStringLiteral("Undo"),
                                QStringLiteral("Cancel last change Ctrl+Z"), QRect(2, y, 40, 22));
    m_DELtrack = toolButton(this, "DELtrack", QStringLiteral("Delete"), QStringLiteral("Delete selected audio track Del"),
                            QRect(44, y, 48, 22));
    m_DELall = toolButton(this, "DELall", QStringLiteral("Del. all"),
                          QStringLiteral("Delete selected audio track from whole program Ctrl+Del"),
                          QRect(94, y, 52, 22));
    m_APOpantou = toolButton(this, "APOpantou", QStringLiteral("Everywhere"),
                             QStringLiteral("Delete audio tracks from all Programs"), QRect(148, y, 70, 22));
    m_Lreset = toolButton(this, "Lreset", QStringLiteral("Clear"), QStringLiteral("Delete Program Shift+Del"),
                          QRect(220, y, 40, 22));
    m_GOup = toolButton(this, "GOup", QStringLiteral("\u25B2"),
                        QStringLiteral("Change audio track position UP Ctrl+P"), QRect(262, y, 26, 22));
    m_GOdown = toolButton(this, "GOdown", QStringLiteral("\u25BC"),
                          QStringLiteral("Change audio track position DOWN Ctrl+L"), QRect(290, y, 26, 22));
    m_SpeedButton2 = toolButton(this, "SpeedButton2", QStringLiteral("Print"), QStringLiteral("Print Program"),
                                QRect(318, y, 40, 22));
    // Disabled from the start; `showModel` then enables it from `undoEnabled`.
    m_SpeedButton9->setEnabled(false);

    auto* total = new QLabel(QStringLiteral("Total tracks:"), this);
    total->setGeometry(2, 55, 80, 22);
    lightText(total);
    m_noym = new QLabel(this);
    m_noym->setObjectName(QStringLiteral("noym"));
    m_noym->setGeometry(82, 55, 34, 22);
    m_noym->setAlignment(Qt::AlignCenter);
    m_noym->setFrameShape(QFrame::Panel);
    m_noym->setFrameShadow(QFrame::Sunken);
    m_noym->setFont(uiFont(11, true));
    lightText(m_noym);
    // Copy and Paste start with no hint; `showModel` sets both from the model's `copyHint` and
    // `pasteHint`.
    m_copyBUT = toolButton(this, "copyBUT", QStringLiteral("Copy"), QString(), QRect(122, 55, 44, 22));
    m_pasteBUT = toolButton(this, "pasteBUT", QStringLiteral("Paste"), QString(), QRect(168, 55, 44, 22));
    m_COPYname = new QLineEdit(this);
    m_COPYname->setObjectName(QStringLiteral("COPYname"));
    m_COPYname->setToolTip(QStringLiteral("\"copy & paste\" file name"));
    m_COPYname->setGeometry(214, 55, 152, 22);
    m_COPYname->setMaxLength(255);
    m_BitBtn6 = toolButton(this, "BitBtn6", QStringLiteral("..."), QStringLiteral("Press to select \"copy & paste\" file"),
                           QRect(368, 55, 30, 22));

    connect(m_SpeedButton9, &QToolButton::clicked, this, &EditorPane::SpeedButton9Click);
    connect(m_DELtrack, &QToolButton::clicked, this, &EditorPane::DELtrackClick);
    connect(m_DELall, &QToolButton::clicked, this, &EditorPane::DELallClick);
    connect(m_APOpantou, &QToolButton::clicked, this, &EditorPane::APOpantouClick);
    connect(m_Lreset, &QToolButton::clicked, this, &EditorPane::LresetClick);
    // the move buttons act on the list's selection: the list takes the focus first
    connect(m_GOup, &QToolButton::clicked, this, [this] { GOdownClick(0); });
    // Tag 0 moves up and tag 2 moves down, the values `GOdownClick` checks against `GOup` and
    // `GOdown`.
    connect(m_GOdown, &QToolButton::clicked, this, [this] { GOdownClick(2); });
    connect(m_SpeedButton2, &QToolButton::clicked, this, [this] {
        // Does nothing without a print function; `setPrint` also keeps the button disabled in that
        // case.
        if (m_print) m_print();
    });
    connect(m_copyBUT, &QToolButton::clicked, this, &EditorPane::copyBUTClick);
    connect(m_pasteBUT, &QToolButton::clicked, this, &EditorPane::pasteBUTClick);
    connect(m_BitBtn6, &QToolButton::clicked, this, &EditorPane::COPYnameClick);
    // `textEdited` fires only on the user's typing, not on `setText`, so the name `showModel`
    // writes back does not call `COPYnameChange` again.
    connect(m_COPYname, &QLineEdit::textEdited, this, [this](const QString& name) {
        m_model.COPYnameChange(name);
        showModel();
    });
}

void EditorPane::buildList() {
    // the headers in a narrower face than the lines, so that each fits its column
    QFont narrow = uiFont(10, true);
    narrow.setStretch(QFont::Condensed);
    const auto header = [this, narrow](const QString& text, const QString& hint, const QRect& r) {
        auto* l = new QLabel(text, this);
        l->setGeometry(r);
        l->setToolTip(hint);
        l->setFont(narrow);
        lightText(l);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Raised);
        return l;
    };
    const int y = 81;
    // The header rectangles line up with the delegate's column lines moved right by the list's x
    // of 2: the line at 38 falls at 40, where Title starts, and the lines at 195, 294 and 346 fall
    // at 197, 296 and 348.
    header(QStringLiteral("Zone"),
           QStringLiteral("In this column you can see approximately start time (zone) of audio tracks"),
           QRect(2, y, 38, 17));
    header(QStringLiteral("Title"), QStringLiteral("In this column you can see title of each audio track"),
           QRect(40, y, 157, 17));
    header(QStringLiteral("Artist/Customer"),
           QStringLiteral("Customer's name if it is commercial or singer's if it is song"), QRect(198, y, 98, 17));
    header(QStringLiteral("Kind"), QStringLiteral("In this column you can see kind  of each audio track"),
           QRect(296, y, 52, 17));
    m_Panel15 = header(QStringLiteral("Raw"),
                       QStringLiteral("In this column you can see 2 symbols. The arrow symbol, meens that after end "
                                      "of current track will start the next track in list, else will start a "
                                      "random audio track."),
                       QRect(348, y, 51, 17));
    // Named and kept so `showModel` can hide it outside music, where the delegate draws no mark
    // column.
    m_Panel15->setObjectName(QStringLiteral("Panel15"));

    m_lista = new QListWidget(this);
    m_lista->setObjectName(QStringLiteral("lista"));
    m_lista->setGeometry(2, 99, 397, 257);
    m_lista->setToolTip(
        QStringLiteral("Double click to delete audio track. Press right click for more options."));
    m_lista->setFont(uiFont(11, true));
    // Uniform sizes match the delegate, whose size hint is the same 397 by 13 for every row.
    m_lista->setUniformItemSizes(true);
    // The delegate is owned by the list and paints each row from `m_model.lista()` at that row's
    // index, so the item texts only decide, in `showModel`, whether the rows are rebuilt.
    m_lista->setItemDelegate(makeListaDelegate(m_model, m_lista));
    m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lista->setFrameShape(QFrame::NoFrame);
    // The style sheet is still empty here, so `setMarked` does not return early and the list gets
    // its colours.
    setMarked(false);
    connect(m_lista, &QListWidget::currentRowChanged, this, [this](int row) {
        // Skips rows set by `showModel`, the -1 that clearing gives, and the row the model already
        // has selected, so `setCurrentRow` in `showModel` does not start a loop.
        if (m_showing || row < 0 || row == m_model.selected()) return;
        m_model.listaClick(row);
        showModel();
    });
    connect(m_lista, &QListWidget::itemDoubleClicked, this, [this] { DELtrackClick(); });

    m_PopupMenu1 = new QMenu(this);
    m_PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_menuUndo = m_PopupMenu1->addAction(QStringLiteral("Cancel last change Ctrl+Z"));
    m_menuDel = m_PopupMenu1->addAction(QStringLiteral("Delete selected audio track Del"));
    m_menuDelAll = m_PopupMenu1->addAction(QStringLiteral("Delete selected audio track from whole program Ctrl+Del"));
    m_menuEverywhere = m_PopupMenu1->addAction(QStringLiteral("Delete from all Programs"));
    m_menuClear = m_PopupMenu1->addAction(QStringLiteral("Delete program Shift+Del"));
    m_PopupMenu1->addSeparator();
    // Copy and Paste start without text; `showModel` gives them the same wording as the buttons'
    // hints.
    m_CtrlC1 = m_PopupMenu1->addAction(QString());
    m_CtrlV1 = m_PopupMenu1->addAction(QString());
    connect(m_menuUndo, &QAction::triggered, this, &EditorPane::SpeedButton9Click);
    connect(m_menuDel, &QAction::triggered, this, &EditorPane::DELtrackClick);
    connect(m_menuDelAll, &QAction::triggered, this, &EditorPane::DELallClick);
    connect(m_menuEverywhere, &QAction::triggered, this, &EditorPane::APOpantouClick);
    connect(m_menuClear, &QAction::triggered, this, &EditorPane::LresetClick);
    connect(m_CtrlC1, &QAction::triggered, this, &EditorPane::copyBUTClick);
    connect(m_CtrlV1, &QAction::triggered, this, &EditorPane::pasteBUTClick);
    m_lista->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lista, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_PopupMenu1->popup(m_lista->viewport()->mapToGlobal(p)); });

    // The "please wait" box stays hidden until `progress` first shows it; every caller that passes
    // a progress callback hides it again after the model returns.
    m_pmet = new QFrame(this);
    m_pmet->setObjectName(QStringLiteral("pmet"));
    m_pmet->setGeometry(40, 180, 320, 70);
    m_pmet->setFrameShape(QFrame::Box);
    m_pmet->setAutoFillBackground(true);
    auto* wait = new QLabel(QStringLiteral("Please wait ... Updating in progress"), m_pmet);
    wait->setGeometry(8, 8, 304, 22);
    wait->setAlignment(Qt::AlignCenter);
    wait->setFont(uiFont(12, true));
    m_met = new QProgressBar(m_pmet);
    m_met->setObjectName(QStringLiteral("met"));
    m_met->setGeometry(8, 38, 304, 20);
    m_pmet->hide();
}

void EditorPane::setPrint(std::function<void()> print) {
    m_print = std::move(print);
    // An empty function disables Print; any function enables it.
    m_SpeedButton2->setEnabled(bool(m_print));
}

void EditorPane::setMarked(bool red) {
    // Returns early only when the colour is unchanged and a style sheet is already set, so the
    // first call always applies.
    if (red == m_marked && !m_lista->styleSheet().isEmpty()) return;
    m_marked = red;
    m_lista->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: white; }")
                               .arg(winColour(red ? kMarkColour : kListColour).name()));
    QPalette pal = m_lista->palette();
    // The palette's Base is set as well as the style sheet, because the delegate fills each row
    // with the widget palette's Base colour.
    pal.setColor(QPalette::Base, winColour(red ? kMarkColour : kListColour));
    m_lista->setPalette(pal);
    m_lista->viewport()->update();
}

void EditorPane::setListShown(bool shown) {
    m_lista->setVisible(shown);
}

void EditorPane::showModel() {
    // There is no early return before the flag is cleared at the end, so every call resets it.
    m_showing = true;
    m_model.completeTexts(); // after a load: one read of the library for the whole names
    const bool music = m_model.kind() == DayKind::Music;
    QPalette strip = m_Panel->palette();
    strip.setColor(QPalette::Window, winColour(music ? kMusicStrip : kSpotStrip));
    m_Panel->setPalette(strip);
    m_MUSICpro->setVisible(music);
    m_SPOTpro->setVisible(!music);
    // `setDate` is called only on a real difference, so an equal date raises no `dateChanged`.
    if (m_hmeromhnia->date() != m_model.date()) m_hmeromhnia->setDate(m_model.date());
    m_HH->setTwoDigits(m_model.HH());
    m_MM->setTwoDigits(m_model.MM());
    m_cycleIN->setVisible(music && !m_model.randomShown());
    m_randomIN->setVisible(music && m_model.randomShown());
    m_Panel15->setVisible(music);
    m_noym->setText(QString::number(m_model.noym()));

    // The command flags are read once; each menu action mirrors the enabled state of its button.
    const editor::EditorCommands c = m_model.commands();
    m_DELtrack->setEnabled(c.DELtrack);
    m_DELall->setEnabled(c.DELall);
    m_Lreset->setEnabled(c.Lreset);
    m_copyBUT->setEnabled(c.copyBUT);
    m_GOup->setEnabled(c.GOup);
    m_GOdown->setEnabled(c.GOdown);
    m_APOpantou->setEnabled(c.APOpantou);
    m_menuDel->setEnabled(c.DELtrack);
    m_menuDelAll->setEnabled(c.DELall);
    m_menuEverywhere->setEnabled(c.APOpantou);
    m_menuClear->setEnabled(c.Lreset);
    m_pasteBUT->setEnabled(m_model.pasteEnabled());
    m_SpeedButton9->setEnabled(m_model.undoEnabled());
    m_menuUndo->setEnabled(m_model.undoEnabled());
    if (m_COPYname->text() != m_model.COPYname()) m_COPYname->setText(m_model.COPYname());
    m_copyBUT->setToolTip(m_model.copyHint());
    m_pasteBUT->setToolTip(m_model.pasteHint());
    m_CtrlC1->setText(m_model.copyHint());
    m_CtrlC1->setEnabled(c.copyBUT);
    m_CtrlV1->setText(m_model.pasteHint());
    m_CtrlV1->setEnabled(m_model.pasteEnabled());

    const QStringList texts = m_model.listaTexts();
    // Rows are rebuilt only when the count or some text differs: the same count and equal texts
    // keep the items, and so avoid a `clear` that would drop the current row and the scroll
    // position.
    bool same = m_lista->count() == texts.size();
    for (int i = 0; same && i < texts.size(); ++i)
        same = m_lista->item(i)->text() == texts[i];
    if (!same) {
        m_lista->clear();
        m_lista->addItems(texts);
    }
    const int selected = m_model.selected();
    m_lista->setCurrentRow(selected); // -1 clears the selection
    // Scrolls `topLine` to the top only when a row is selected and `topLine` is a valid row.
    if (selected >= 0 && m_model.topLine() >= 0 && m_model.topLine() < m_lista->count())
        m_lista->scrollToItem(m_lista->item(m_model.topLine()), QAbstractItemView::PositionAtTop);
    // The painted columns come from the model's lines, which can change while `listaTexts` stays
    // equal, so the viewport is repainted every time.
    m_lista->viewport()->update();
    m_showing = false;
}

bool EditorPane::ask(const QString& text) {
    return m_prompts.confirm(this, text);
}

void EditorPane::after(const editor::EditorResult& result) {
    // The pane is refreshed first, so any message box appears over the new state; a Warning box
    // goes to `warn`, anything else to `inform`, and `changed` runs whether or not a message was
    // shown.
    showModel();
    if (result.shows()) {
        if (result.box == editor::EditorResult::Box::Warning)
            m_prompts.warn(this, result.message);
        else
            m_prompts.inform(this, result.message);
    }
    if (changed) changed();
}

void EditorPane::progress(int done, int total) {
    if (!m_pmet->isVisible()) {
        m_pmet->show();
        m_pmet->raise();
    }
    // With total 0 the range becomes 0..1 rather than 0..0, which a progress bar would show as
    // busy instead of a value.
    m_met->setRange(0, std::max(total, 1));
    m_met->setValue(done);
    // Lets the bar repaint while the model is still working; user input is held back, so no click
    // is handled in the middle of the operation.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void EditorPane::addTracks(const std::vector<LibraryRow>& rows) {
    if (rows.empty()) return;
    const QList<LibraryRow> list(rows.begin(), rows.end());
    // A single row passes an empty `Progress`, so the wait box appears only when two or more rows
    // are added.
    const bool walk = list.size() > 1;
    const editor::EditorResult result =
        m_model.addRows(list, walk ? editor::Progress([this](int d, int t) { progress(d, t); }) : editor::Progress());
    m_pmet->hide();
    after(result);
}

void EditorPane::DELtrackClick() {
    // Each command checks the model's flags and selection again, because `editorKey` calls these
    // whatever state the buttons are in.
    if (!m_model.commands().DELtrack || m_model.selected() < 0) return;
    after(m_model.DELtrackClick());
    // Focus goes back to the list so that Ctrl+P and Ctrl+L, which act only when the list is the
    // key target, keep working.
    m_lista->setFocus();
}

void EditorPane::DELallClick() {
    if (!m_model.commands().DELall || m_model.selected() < 0) return;
    // Nothing changes unless the user confirms.
    if (!ask(editor::ProgramModel::confirmDeleteEvery())) return;
    after(m_model.DELallClick());
    m_lista->setFocus();
}

void EditorPane::APOpantouClick() {
    if (!m_model.commands().APOpantou || m_model.selected() < 0) return;
    if (!ask(editor::ProgramModel::confirmDeleteEverywhere())) return;
    // A delete from every program always reports progress, so the wait box is hidden afterwards in
    // all cases.
    const editor::EditorResult result = m_model.APOpantouClick([this](int d, int t) { progress(d, t); });
    m_pmet->hide();
    after(result);
    m_lista->setFocus();
}

void EditorPane::LresetClick() {
    if (!m_model.commands().Lreset) return;
    if (!ask(editor::ProgramModel::confirmClear())) return;
    after(m_model.LresetClick());
}

void EditorPane::GOdownClick(int tag) {
    const editor::EditorCommands c = m_model.commands();
    // Tag 0 needs `GOup` and tag 2 needs `GOdown`; any other tag is passed to the model unchecked.
    if ((tag == 0 && !c.GOup) || (tag == 2 && !c.GOdown)) return;
    after(m_model.GOdownClick(tag));
    m_lista->setFocus();
}

void EditorPane::SpeedButton9Click() {
    if (!m_model.undoEnabled()) return;
    after(m_model.SpeedButton9Click());
}

void EditorPane::copyBUTClick() {
    if (!m_model.commands().copyBUT) return;
    if (!ask(m_model.confirmCopy())) return;
    after(m_model.copyBUTClick());
}

void EditorPane::pasteBUTClick() {
    if (!m_model.pasteEnabled()) return;
    after(m_model.pasteBUTClick());
}

void EditorPane::COPYnameClick() {
    // The copy-file dialog can confirm or delete files through the model, so the pane reads the
    // model back afterwards, including `COPYname`.
    m_TEpilogh->exec();
    showModel();
}

void EditorPane::MusicPROClick(int tag) {
    m_model.MusicPROClick(tag);
    if (dateShown) dateShown(m_model.date());
    // An empty result only refreshes the pane and calls `changed`; `dateShown` comes first with
    // the date the switch left in the model.
    after(editor::EditorResult::none());
}

void EditorPane::setListBottom(int paneY) {
    constexpr int kTop = 99, kFullHeight = 257;
    // Height is `paneY` minus the top of 99, kept between three rows of 16 and the full 257:
    // `paneY` 300 gives 201, 120 gives 21 raised to 48, and 400 gives 301 cut to 257.
    const int height = std::clamp(paneY - kTop, 3 * 16, kFullHeight);
    if (m_lista->height() == height) return;
    m_lista->resize(m_lista->width(), height);
    if (QListWidgetItem* selected = m_lista->currentItem())
        m_lista->scrollToItem(selected, QAbstractItemView::EnsureVisible);
}

void EditorPane::setZoneFromClock(int hour, int minute) {
    m_model.setZone(hour, minute);
    showModel();
}

void EditorPane::openAtZoneOnAir(int hour, int minute) {
    const QString now =
        QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
    const QList<editor::EditorLine>& lines = m_model.lista();
    int onAir = -1, first = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const editor::EditorLine& line = lines[i];
        if (line.total) continue;
        if (first < 0) first = i;
        // The lines come in the order of their zones: the first line of each zone that has begun.
        if (line.zone <= now && (onAir < 0 || lines[onAir].zone != line.zone)) onAir = i;
    }
    // If no zone has begun, the first track line is used; a list with only total lines, or no
    // lines, is left alone.
    if (onAir < 0) onAir = first;
    if (onAir < 0) return;
    m_model.listaClick(onAir);
    showModel();
}

void EditorPane::todayClick(const QDate& today) {
    // Sets the model's date, then tells `dateShown` the date the model now holds.
    m_model.setDate(today);
    if (dateShown) dateShown(m_model.date());
    showModel();
}

bool EditorPane::editorKey(int key, Qt::KeyboardModifiers modifiers, QWidget* target) {
    // Only Shift, Control and Alt are compared, so another modifier such as Keypad does not stop a
    // match.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool typing = target && isTextField(target);
    const bool inList = target && (target == m_lista || target == m_lista->viewport());
    // Del, Ctrl+Del, Shift+Del, Ctrl+Z, Ctrl+C and Ctrl+V act only outside a typing field, leaving
    // these keys to the field.
    if (key == Qt::Key_Delete && mods == Qt::NoModifier && !typing) {
        DELtrackClick();
    } else if (key == Qt::Key_Delete && mods == Qt::ControlModifier && !typing) {
        DELallClick();
    } else if (key == Qt::Key_Delete && mods == Qt::ShiftModifier && !typing) {
        LresetClick();
    } else if (key == Qt::Key_Z && mods == Qt::ControlModifier && !typing) {
        SpeedButton9Click();
    } else if (key == Qt::Key_C && mods == Qt::ControlModifier && !typing) {
        copyBUTClick();
    } else if (key == Qt::Key_V && mods == Qt::ControlModifier && !typing) {
        pasteBUTClick();
    } else if (key == Qt::Key_P && mods == Qt::ControlModifier) {
        // Ctrl+P and Ctrl+L are handled and consumed in every widget but move a track only when
        // the list is the target.
        if (inList) GOdownClick(0);
    } else if (key == Qt::Key_L && mods == Qt::ControlModifier) {
        if (inList) GOdownClick(2);
    } else {
        // Other keys return false, so the caller passes them on.
        return false;
    }
    return true;
}

} // namespace veltra::playout
