/*
 * Shows the rows of a LibraryEditor in a table and reports operator activity on it. The model
 * reads each cell through m_editor.rowAt on demand. Columns 0 to 6 come from row fields named in
 * kColumns, and column 7 comes from loudnessAt. The owner calls reset after the editor reads its
 * view again and rowChanged after a row changes. LibraryGrid calls `touched`, when set, on
 * focus-in, on each key and when the current cell moves to another column.
 */
#include "recorder/window/librarygrid.h"

#include "common/library.h"
#include "recorder/core/libraryeditor.h"

#include <QColor>
#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>

namespace veltra::rec {

namespace {

// `field` is the row field name passed to fieldText; `title` is the header text.
struct Column {
    const char* field;
    const char* title;
};
const Column kColumns[] = {{"Title", "Title"},
                           {"Artist", "Artist/Customer"},
                           {"Stixoyrgos", "Songwriter/trans."},
                           {"Synueths", "Composer/arr."},
                           {"Kind", "Kind"},
                           {"Bits", "Beats"},
                           {"Year", "Year"},
                           {"Loudness", "LUFS"}};
constexpr int kLoudnessColumn = 7; // not a field of the row: the track's measured loudness
constexpr int kColumnCount = int(std::size(kColumns));
// The header's column total must match this table's length.
static_assert(kColumnCount == LibraryGridModel::kColumnTotal);

// Zero shows as a blank cell; other values are rounded to whole numbers (120.6 shows as "121").
QString number(double v) {
    return v == 0 ? QString() : QString::number(v, 'f', 0);
}

} // namespace

LibraryGridModel::LibraryGridModel(LibraryEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), m_editor(editor) {}

QString LibraryGridModel::fieldOfColumn(int column) {
    // An out-of-range column gives an empty name.
    return column >= 0 && column < kColumnCount ? QString::fromLatin1(kColumns[column].field) : QString();
}

int LibraryGridModel::columnCountStatic() {
    return kColumnCount;
}

void LibraryGridModel::reset() {
    // Nothing changes between begin and end; views drop everything they hold and ask again for
    // rowCount and each cell.
    beginResetModel();
    endResetModel();
}

void LibraryGridModel::rowChanged(int row) {
    // Rows outside the current count are ignored; the signal covers every column of the row.
    if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

int LibraryGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_editor.rowCount();
}

int LibraryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString LibraryGridModel::cellText(int row, int column) const {
    const LibraryRow* r = m_editor.rowAt(row);
    // readFailed runs whenever the editor holds an error after the row read, even when a row is
    // still returned.
    if (!m_editor.lastError().isEmpty() && readFailed) readFailed();
    if (!r || column < 0 || column >= kColumnCount) return {};
    switch (column) {
    case 0:
        // The change mark is the title's first character and is shown as colour instead of text.
        return hasChangeMark(r->Title) ? r->Title.mid(1) : r->Title;
    case 5:
        return number(r->Bits);
    case 6:
        return number(r->Year);
    case kLoudnessColumn: {
        const TrackLoudness* m = m_editor.loudnessAt(row);
        // An em dash when there is no measurement.
        return m ? loudnessText(m->figures.integrated) : QStringLiteral("\u2014");
    }
    default:
        // Columns 1 to 4 (Artist, Stixoyrgos, Synueths, Kind) go by field name.
        return fieldText(*r, fieldOfColumn(column));
    }
}

QVariant LibraryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return cellText(index.row(), index.column());
    if (role == Qt::ToolTipRole && index.column() == kLoudnessColumn) {
        const TrackLoudness* m = m_editor.loudnessAt(index.row());
        if (!m) return QStringLiteral("Not measured yet (the recorder measures it in the background)");
        return QStringLiteral("Integrated %1 LUFS, range %2 LU, true peak %3 dBTP")
            .arg(loudnessText(m->figures.integrated), loudnessText(m->figures.range),
                 loudnessText(m->figures.truePeak));
    }
    // Tooltips on the first four columns repeat the whole text, which a narrow cell may cut; a
    // marked title gets an extra note.
    if (role == Qt::ToolTipRole && index.column() < 4) {
        const QString text = cellText(index.row(), index.column());
        const LibraryRow* row = m_editor.rowAt(index.row());
        if (row && hasChangeMark(row->Title) && index.column() == 0)
            return text + QStringLiteral(
                              " (changed: the programs of today and later are brought up to date at Exit)");
        return text;
    }
    const LibraryRow* r = m_editor.rowAt(index.row());
    const bool marked = r && hasChangeMark(r->Title);
    // Every cell of a marked row is coloured.
    if (role == Qt::ForegroundRole && marked) return QColor(255, 214, 90); // changed since the refresh
    // Beats, Year and LUFS are right-aligned as numbers.
    if (role == Qt::TextAlignmentRole &&
        (index.column() == 5 || index.column() == 6 || index.column() == kLoudnessColumn))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant LibraryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    // Two lines where a title is wider than its column.
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kColumns[section].title).replace(QLatin1Char('/'), QStringLiteral("/\n"));
    if (role == Qt::ToolTipRole && section == kLoudnessColumn)
        return QStringLiteral("Loudness of the part between the cues (EBU R 128, LUFS), measured by the "
                              "recorder; \u2014 while not measured");
    if (role == Qt::ToolTipRole)
        return QStringLiteral("%1: click to sort by it").arg(QString::fromLatin1(kColumns[section].title));
    return {};
}

LibraryGrid::LibraryGrid(QWidget* parent) : QTableView(parent) {}

void LibraryGrid::focusInEvent(QFocusEvent* event) {
    // `touched` runs before the base class handles the event.
    if (touched) touched();
    QTableView::focusInEvent(event);
}

void LibraryGrid::keyPressEvent(QKeyEvent* event) {
    if (touched) touched();
    QTableView::keyPressEvent(event);
}

void LibraryGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Only a change of column counts: (3,1) to (4,1) does not call `touched`, but (3,1) to (3,2)
    // does; the first current cell, with no previous one, does not either.
    if (previous.isValid() && current.isValid() && current.column() != previous.column() && touched)
        touched();
    QTableView::currentChanged(current, previous);
}

} // namespace veltra::rec
