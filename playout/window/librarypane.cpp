/*
 * Shows the audio library in a table whose rows are fetched whole from LibraryDatabase into
 * LibraryModel, in the ordering `m_order` and, when `m_kindFilter` is set, only that kind's rows.
 * The kind box, the All button and a click on a column title change one of these two and call
 * reload, which fetches again and keeps the current track current by its `Aa`. Search walks only
 * the rows already fetched. Play, add, the wizard and the row the operator moves to are handed out
 * through `play`, `addTracks`, `m_wizard` and `picked`, each skipped while unset; a database
 * failure becomes a warning and can leave the grid or the kind box empty.
 */
#include "playout/window/librarypane.h"

#include "common/library.h"
#include "common/text.h"
#include "playout/editor/editortexts.h"
#include "playout/window/looks.h"
#include "playout/window/prompts.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <algorithm>

namespace veltra::playout {

namespace {

// `field` names the row's field used for the cell text and for the ordering; `title` is the header
// shown.
struct Column {
    const char* field;
    const char* title;
    int width; // 0: the grid's default
};

// Column indices follow this order: index 3 is Year and 4 the calculated length, the two the
// constructor widens to fit their figures.
const Column kColumns[] = {{"Title", "Title", 142},
                           {"Artist", "Artist/Customer", 89},
                           {"Kind", "Kind", 60},
                           {"Year", "Year", 28},
                           {"length", "Length", 30},
                           {"Diskos", "CD title", 83},
                           {"Stixoyrgos", "Songwritter/trans.", 99},
                           {"Synueths", "Composer/arr.", 98},
                           {"Bits", "Beats", 0},
                           {"Filename", "File name", 0}};
constexpr int kColumnCount = int(std::size(kColumns));

// The letters A to Z as a to z; every other character as it is.
QString asciiLower(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return out;
}

} // namespace

// Holds its own copy of the fetched rows; cells give text only for the display role, and the table
// has no child rows.
class LibraryModel final : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;
    std::vector<LibraryRow> rows;

    // A reset drops the view's current index and selection, which is why reload selects a row
    // afterwards.
    void setRows(std::vector<LibraryRow> r) {
        beginResetModel();
        rows = std::move(r);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : kColumnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return text(rows[std::size_t(index.row())], index.column());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
            return {};
        return QString::fromLatin1(kColumns[section].title);
    }
    // `length` has no field of its own and comes from the row's length(); every other column is
    // looked up by its field name.
    static QString text(const LibraryRow& r, int column) {
        const QString field = QString::fromLatin1(kColumns[column].field);
        if (field == QLatin1String("length")) return r.length();
        return fieldText(r, field);
    }
};

LibraryPane::LibraryPane(LibraryDatabase& library, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_library(library), m_prompts(prompts) {
    setObjectName(QStringLiteral("Panel3"));
    setFont(uiFont(11));
    auto* title = new QLabel(QStringLiteral("Audio Lib."), this);
    title->setGeometry(0, 0, 70, 22);
    title->setFont(uiFont(12, true));
    title->setStyleSheet(QStringLiteral("color: white;"));
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("DBLookupComboBox1"));
    m_kind->setToolTip(QStringLiteral("Choose which kind's audio tracks want to see in audio Library "));
    m_kind->setGeometry(72, 0, 150, 22);
    auto* all = toolButton(this, "SpeedButton10", QStringLiteral("All"),
                           QStringLiteral("View all audio tracks"), QRect(226, 0, 40, 22));
    m_WIZard = toolButton(this, "WIZard", QStringLiteral("Wizard"), QStringLiteral("Program Wizard"),
                              QRect(270, 0, 58, 22));
    auto* add =
        toolButton(this, "ADDtrack", QStringLiteral("Add"),
                   QStringLiteral("Add selected audio track/s in Program Ins"), QRect(332, 0, 57, 22));
    m_WIZard->setEnabled(false); // until a wizard is connected
    m_edit14 = new QLineEdit(this);
    m_edit14->setObjectName(QStringLiteral("edit14"));
    m_edit14->setToolTip(
        QStringLiteral("Type search text and then press Enter to start searching in audio Library"));
    m_edit14->setGeometry(0, 25, 226, 22);
    auto* search = toolButton(this, "SpeedButton12", QStringLiteral("Search"),
                              QStringLiteral("Press to start search"), QRect(230, 25, 64, 22));
    auto* pl = toolButton(this, "pl", QStringLiteral("Play F4"),
                          QStringLiteral("Play selected audio track F4"), QRect(298, 25, 91, 22));

    m_model = new LibraryModel(this);
    m_DBGrid1 = new QTableView(this);
    m_DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    m_DBGrid1->setModel(m_model);
    // The row the operator moves to is the one F4 plays: the engine looks for its loudness meanwhile.
    connect(m_DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        // Only rows with a file name are handed on; moving to a row without one reports nothing.
        if (!picked) return;
        if (const auto row = currentRow(); row && !row->Filename.isEmpty()) picked(*row);
    });
    m_DBGrid1->setGeometry(0, 50, 389, 248);
    m_DBGrid1->setToolTip(QStringLiteral("Press right click for more options"));
    m_DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_DBGrid1->verticalHeader()->setDefaultSectionSize(17);
    m_DBGrid1->verticalHeader()->hide();
    m_DBGrid1->horizontalHeader()->setSectionsClickable(true);
    m_DBGrid1->setFont(uiFont(11, true));
    m_DBGrid1->setWordWrap(false);
    m_DBGrid1->horizontalHeader()->setMinimumSectionSize(20);
    // Applies the first style sheet; setMarked's empty-sheet test lets it do so even with `false`.
    setMarked(false);
    // The column titles in a narrower face than the rows, so that each fits its column; a column is
    // widened beyond its usual width only where its title or its figures would be cut.
    QFont titles = uiFont(10, true);
    titles.setStretch(QFont::Condensed);
    QHeaderView* header = m_DBGrid1->horizontalHeader();
    header->setFont(titles);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics digits(m_DBGrid1->font());
    // Each column takes the larger of its table width (the header's default for 0) and its
    // header's size hint; Year is then made at least as wide as "0000" and Length as "00:00" in
    // the rows' font, plus 8 px.
    for (int c = 0; c < kColumnCount; ++c) {
        int width = std::max(kColumns[c].width > 0 ? kColumns[c].width : header->defaultSectionSize(),
                             header->sectionSizeHint(c));
        if (c == 3) width = std::max(width, digits.horizontalAdvance(QStringLiteral("0000")) + 8);
        if (c == 4) width = std::max(width, digits.horizontalAdvance(QStringLiteral("00:00")) + 8);
        m_DBGrid1->setColumnWidth(c, width);
    }

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu2"));
    connect(m_menu->addAction(QStringLiteral("Add selected audio track/s in program Ins")), &QAction::triggered,
            this, &LibraryPane::ADDtrackClick);
    m_wizardEntry = m_menu->addAction(QStringLiteral("Program Wizard"));
    // Disabled, like the Wizard button, until setWizard gets a function.
    m_wizardEntry->setEnabled(false);
    connect(m_wizardEntry, &QAction::triggered, this, [this] {
        if (m_wizard) m_wizard();
    });
    connect(m_menu->addAction(QStringLiteral("Play selected audio track F4")), &QAction::triggered, this,
            &LibraryPane::plClick);
    // The menu opens where the click was, the point mapped from the viewport's coordinates to the
    // screen's.
    m_DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_menu->popup(m_DBGrid1->viewport()->mapToGlobal(p)); });

    connect(all, &QToolButton::clicked, this, &LibraryPane::SpeedButton10Click);
    connect(search, &QToolButton::clicked, this, &LibraryPane::searchNOW);
    connect(m_edit14, &QLineEdit::returnPressed, this, &LibraryPane::searchNOW);
    connect(pl, &QToolButton::clicked, this, &LibraryPane::plClick);
    connect(add, &QToolButton::clicked, this, &LibraryPane::ADDtrackClick);
    connect(m_WIZard, &QToolButton::clicked, this, [this] {
        if (m_wizard) m_wizard();
    });
    connect(m_DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &LibraryPane::DBGrid1TitleClick);
    // `activated` comes only from the operator, so reloadKinds refilling the box starts no reload.
    connect(m_kind, &QComboBox::activated, this,
            [this](int i) { DBLookupComboBox1Click(m_kind->itemText(i)); });

    // The kinds first, so the box is filled; with no kind chosen yet, reload fetches all rows in
    // `m_order`.
    reloadKinds();
    reload();
}

LibraryPane::~LibraryPane() = default;

void LibraryPane::setMarked(bool red) {
    // Called after every tick: a style sheet is set only when the mark changes, since setting one
    // restyles the grid and all its parts.
    if (red == m_marked && !m_DBGrid1->styleSheet().isEmpty()) return;
    m_marked = red;
    m_DBGrid1->setStyleSheet(
        QStringLiteral("QTableView { background: %1; color: white; } QTableView::item { padding: 0px 2px; }")
            .arg(winColour(red ? kMarkColour : kListColour).name()));
}

void LibraryPane::reloadKinds() {
    try {
        // The chosen kind is kept by its text; when it is no longer listed findText gives -1 and
        // no kind shows, while `m_kindFilter` stays as it was.
        const QString keep = m_kind->currentText();
        m_kind->clear();
        m_kind->addItems(m_library.kinds());
        m_kind->setCurrentIndex(m_kind->findText(keep));
    } catch (const LibraryError& e) {
        m_prompts.warn(this, QString::fromStdString(e.what()));
    }
}

void LibraryPane::reload() {
    // The current track stays current when it is still shown; otherwise the first row is.
    const std::optional<LibraryRow> keep = currentRow();
    try {
        std::vector<LibraryRow> rows;
        // Three ways to fetch: all rows in the chosen ordering; one kind in the Kind ordering
        // through the library's cursor; one kind in any other ordering by filtering all rows.
        if (m_kindFilter.isEmpty()) {
            rows = m_library.allRows(m_order);
        } else if (m_order == QLatin1String("Kind")) {
            for (LibraryCursor c = m_library.rowsOfKind(m_kindFilter); !c.atEnd(); c.next())
                rows.push_back(c.row());
        } else {
            // The kind's rows in another ordering: the library's ordering, restricted to the kind.
            for (LibraryRow& r : m_library.allRows(m_order))
                if (r.Kind == m_kindFilter) rows.push_back(std::move(r));
        }
        m_model->setRows(std::move(rows));
    } catch (const LibraryError& e) {
        // A failed fetch leaves the grid empty before the warning.
        m_model->setRows({});
        m_prompts.warn(this, QString::fromStdString(e.what()));
    }
    int at = 0;
    // The search for the kept track does not stop at a match, so the last row with that `Aa` wins;
    // with none, row 0 is selected.
    for (int i = 0; keep && i < rowCount(); ++i)
        if (m_model->rows[std::size_t(i)].Aa == keep->Aa) at = i;
    selectRow(at); // nothing when no row is shown
}

// A copy of the current row; empty when the grid has no current row (row -1).
std::optional<LibraryRow> LibraryPane::currentRow() const {
    const int i = currentIndex();
    if (i < 0 || i >= rowCount()) return std::nullopt;
    return m_model->rows[std::size_t(i)];
}

int LibraryPane::rowCount() const {
    return m_model->rowCount();
}

int LibraryPane::currentIndex() const {
    return m_DBGrid1->currentIndex().row();
}

// Out-of-range rows are ignored; otherwise the whole row is marked, made current and scrolled into
// view.
void LibraryPane::selectRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    m_DBGrid1->selectRow(row);
    m_DBGrid1->setCurrentIndex(m_model->index(row, 0));
    m_DBGrid1->scrollTo(m_model->index(row, 0));
}

QStringList LibraryPane::columnTitles() const {
    QStringList t;
    for (const Column& c : kColumns)
        t.append(QString::fromLatin1(c.title));
    return t;
}

QString LibraryPane::cellText(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount) return {};
    return LibraryModel::text(m_model->rows[std::size_t(row)], column);
}

void LibraryPane::DBLookupComboBox1Click(const QString& kind) {
    // Choosing a kind also resets the ordering to Kind, so reload takes the library's kind cursor.
    m_order = QStringLiteral("Kind");
    m_kindFilter = kind;
    m_kind->setCurrentIndex(m_kind->findText(kind));
    reload();
}

void LibraryPane::SpeedButton10Click() {
    // The ordering is kept; only the filter and the shown kind go.
    m_kindFilter.clear();
    m_kind->setCurrentIndex(-1);
    reload();
}

void LibraryPane::DBGrid1TitleClick(int column) {
    if (column < 0 || column >= kColumnCount) return;
    // orderField maps the column's field to the library's ordering; an empty answer means that
    // column cannot be ordered.
    const QString field = LibraryDatabase::orderField(QString::fromLatin1(kColumns[column].field));
    if (field.isEmpty()) return; // the calculated length has no ordering
    m_order = field;
    reload(); // with a kind chosen: that kind's rows in the new ordering
}

void LibraryPane::searchNOW() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_DBGrid1->hide();
    // A prefix match: the lowered text, at most 255 characters, is compared with as many leading
    // characters of six fields (not Year, length, Bits or Filename); "ab" finds a title "Abc". An
    // empty text matches every row.
    const QString needle = asciiLower(m_edit14->text()).left(255);
    const int n = int(needle.size());
    // The walk covers only the rows already fetched, from the top, with the grid hidden while it
    // walks.
    for (int row = 0; row < rowCount(); ++row) {
        const LibraryRow& r = m_model->rows[std::size_t(row)];
        bool match = false;
        for (const QString* f : {&r.Title, &r.Artist, &r.Kind, &r.Diskos, &r.Stixoyrgos, &r.Synueths})
            if (asciiLower(f->left(n)) == needle) match = true;
        if (row == rowCount() - 1) selectRow(row); // after a full walk the last row is current
        if (!match) continue;
        // At each match the grid is shown and the operator asked, with the normal cursor, whether
        // to go on; declining leaves that row current, going on hides the grid and resumes at the
        // next row.
        selectRow(row);
        m_DBGrid1->show();
        QApplication::restoreOverrideCursor();
        const bool more = m_prompts.confirm(this, editor::Fhelp(3));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (!more) break;
        m_DBGrid1->hide();
    }
    // The closing message comes in every case, whether the walk ran out or was declined.
    QApplication::restoreOverrideCursor();
    m_DBGrid1->show();
    m_prompts.inform(this, editor::Fhelp(21));
}

void LibraryPane::plClick() {
    const auto row = currentRow();
    // Nothing plays without a current row that has a file name and a connected `play`.
    if (!row || row->Filename.isEmpty() || !play) return;
    play(*row);
}

std::vector<LibraryRow> LibraryPane::tracksToAdd() const {
    // With fewer than two marked rows only the current row is added, even when it is not the
    // marked one.
    if (m_DBGrid1->selectionModel()->selectedRows().size() < 2) {
        std::vector<LibraryRow> tracks;
        if (auto row = currentRow()) tracks.push_back(std::move(*row));
        return tracks;
    }
    return markedRows();
}

std::vector<LibraryRow> LibraryPane::markedRows() const {
    std::vector<LibraryRow> tracks;
    const QModelIndexList marked = m_DBGrid1->selectionModel()->selectedRows();
    std::vector<int> rows;
    rows.reserve(std::size_t(marked.size()));
    for (const QModelIndex& i : marked)
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end()); // the grid's order, not the order of marking
    tracks.reserve(rows.size());
    for (int r : rows)
        tracks.push_back(m_model->rows[std::size_t(r)]);
    return tracks;
}

void LibraryPane::ADDtrackClick() {
    if (!addTracks) return;
    // The current row is noted before the callback and made current again after it with NoUpdate,
    // so the marks are left as they are.
    const int keep = currentIndex();
    const std::vector<LibraryRow> tracks = tracksToAdd();
    if (!tracks.empty()) addTracks(tracks);
    if (keep >= 0 && keep < rowCount()) {
        // back to the row that was current, the marks kept
        m_DBGrid1->selectionModel()->setCurrentIndex(m_model->index(keep, 0), QItemSelectionModel::NoUpdate);
    }
}

// An empty function disables both the Wizard button and its menu entry; any other enables both.
void LibraryPane::setWizard(std::function<void()> open) {
    m_wizard = std::move(open);
    m_WIZard->setEnabled(bool(m_wizard));
    m_wizardEntry->setEnabled(bool(m_wizard));
}

} // namespace veltra::playout
