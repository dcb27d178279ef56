/*
 * Backs the library grid and the edit panel. m_keys holds the keys of the current view in its
 * order; m_rows and m_loudness cache rows and measurements read a page at a time; m_edit is the
 * working copy of the current row, with m_dirty naming its edited fields. Moving to another row,
 * changing the view, searching and adding a track first call post, which writes the dirty fields
 * and re-reads the stored row. reload rebuilds the key list and empties the caches, while
 * m_readFailed stops further reads after a failure until the next reload. LibraryErrors caught
 * here end up in m_lastError.
 */
#include "recorder/core/libraryeditor.h"

#include <algorithm>
#include <unordered_set>

namespace veltra::rec {

namespace {
constexpr int kPage = 200; // rows read at a time around the row asked for
}

LibraryEditor::LibraryEditor(LibraryDatabase& library) : m_library(library) {
    // With no key to keep, the first row (index 0) becomes current.
    reload(std::nullopt, 0);
}

qint32 LibraryEditor::keyAt(int index) const {
    // Key 0 for an index outside the view.
    return index >= 0 && index < rowCount() ? m_keys[size_t(index)] : 0;
}

int LibraryEditor::indexOfKey(qint32 key) const {
    const auto it = std::find(m_keys.begin(), m_keys.end(), key);
    return it == m_keys.end() ? -1 : int(it - m_keys.begin());
}

LibraryRow* LibraryEditor::cached(qint32 key) {
    const auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : &it->second;
}

void LibraryEditor::fail(const LibraryError& e) {
    m_lastError = QString::fromStdString(e.what());
}

void LibraryEditor::fetchAround(int index) {
    if (m_readFailed) return;
    // The page begins a quarter page before the index: index 120 covers 70 up to 270, cut at the
    // row count. Only keys not yet cached are read.
    const int from = std::max(0, index - kPage / 4);
    const int to = std::min(rowCount(), from + kPage);
    std::vector<qint32> wanted;
    for (int i = from; i < to; ++i)
        if (!m_rows.count(m_keys[size_t(i)])) wanted.push_back(m_keys[size_t(i)]);
    if (wanted.empty()) return;
    try {
        for (LibraryRow& row : m_library.rowsOfKeys(wanted))
            m_rows[row.Aa] = std::move(row);
        // The loudness of the same keys is read with the rows.
        readLoudness(wanted);
    } catch (const LibraryError& e) {
        // Asked while the grid paints: one report, and no new attempt on every paint.
        m_readFailed = true;
        fail(e);
        return;
    }
    // A key whose row is gone is remembered as an empty row with key 0, so it is not asked again.
    for (qint32 key : wanted)
        if (!m_rows.count(key)) m_rows[key] = LibraryRow{};
}

void LibraryEditor::readLoudness(const std::vector<qint32>& keys) {
    const auto found = m_library.loudnessOfKeys(keys);
    for (qint32 key : keys) {
        const auto it = found.find(key);
        // A key without a measurement is stored as nullopt, so it is not read again.
        m_loudness[key] = it == found.end() ? std::nullopt : std::optional<TrackLoudness>(it->second);
    }
}

const TrackLoudness* LibraryEditor::loudnessAt(int index) {
    const LibraryRow* row = rowAt(index);
    if (!row) return nullptr;
    auto it = m_loudness.find(row->Aa);
    // Read on demand when no value is cached yet, e.g. for a row setCurrent read alone.
    if (it == m_loudness.end() && !m_readFailed) {
        try {
            readLoudness({row->Aa});
        } catch (const LibraryError& e) {
            m_readFailed = true;
            fail(e);
            return nullptr;
        }
        it = m_loudness.find(row->Aa);
    }
    if (it == m_loudness.end() || !it->second) return nullptr;
    const TrackLoudness& m = *it->second;
    // The row as stored: a pending edit of the cues is not measured yet.
    const LibraryRow* stored = cached(row->Aa);
    const LibraryRow& r = stored ? *stored : *row;
    // The measurement counts only while its cues and file name match the stored row; otherwise
    // null is returned.
    return m.Start == r.Start && m.End == r.End && m.Filename == r.Filename ? &m : nullptr;
}

int LibraryEditor::loudnessChanged(qint32 aa) {
    // Dropping the cached value makes the next loudnessAt read it again. The index tells the
    // caller which row to repaint, -1 when the key is not in the view.
    m_loudness.erase(aa);
    return indexOfKey(aa);
}

const LibraryRow* LibraryEditor::rowAt(int index) {
    if (index < 0 || index >= rowCount()) return nullptr;
    // The current row is shown with its unsaved edits.
    if (index == m_current && m_edit) return &*m_edit;
    const qint32 key = m_keys[size_t(index)];
    if (!m_rows.count(key)) fetchAround(index);
    const LibraryRow* row = cached(key);
    // A row cached empty for a deleted key has key 0, so it gives null.
    return row && row->Aa == key ? row : nullptr;
}

bool LibraryEditor::reload(std::optional<qint32> keep, int fallbackIndex) {
    std::vector<qint32> keys;
    try {
        // On failure the old view, caches and edit stay as they were.
        keys = m_library.keys(m_order, m_kindFilter);
    } catch (const LibraryError& e) {
        fail(e);
        return false;
    }
    m_keys = std::move(keys);
    m_readFailed = false;
    m_rows.clear();
    m_loudness.clear();
    m_edit.reset();
    m_dirty.clear();
    int at = keep ? indexOfKey(*keep) : -1;
    // The kept key's new index, else the fallback index clamped into the view.
    if (at < 0) at = std::clamp(fallbackIndex, 0, rowCount() - 1);
    m_current = rowCount() > 0 ? at : -1;
    if (m_current >= 0) {
        if (const LibraryRow* row = rowAt(m_current)) m_edit = *row;
    }
    return true;
}

void LibraryEditor::refresh() {
    post();
    // Stays on the same track when it is still in the view, else at the same index.
    reload(m_edit ? std::optional<qint32>(m_edit->Aa) : std::nullopt, m_current);
}

void LibraryEditor::orderBy(const QString& field) {
    const QString canonical = LibraryDatabase::orderField(field);
    // An unknown field name changes nothing, not even posting.
    if (canonical.isEmpty()) return;
    post();
    m_order = canonical;
    reload(m_edit ? std::optional<qint32>(m_edit->Aa) : std::nullopt, 0);
}

void LibraryEditor::chooseKind(const QString& kind) {
    post();
    m_rememberedKind = kind;
    // Choosing a kind also sorts by Kind and is remembered for new tracks.
    m_order = QStringLiteral("Kind");
    m_kindFilter = kind;
    reload(m_edit ? std::optional<qint32>(m_edit->Aa) : std::nullopt, 0);
}

void LibraryEditor::viewAll() {
    post();
    m_kindFilter.reset();
    reload(m_edit ? std::optional<qint32>(m_edit->Aa) : std::nullopt, 0);
}

void LibraryEditor::setCurrent(int index) {
    if (index < 0 || index >= rowCount() || index == m_current) return;
    post(); // the next move in the table posts the edit
    m_edit.reset();
    m_dirty.clear();
    m_current = index;
    const qint32 key = m_keys[size_t(index)];
    if (!m_rows.count(key) && !m_readFailed) {
        // Only this row: a walk over the view (the search) reads no pages it does not show.
        try {
            // A key whose row is gone is cached as an empty row, so rowAt gives null and m_edit
            // stays empty.
            if (auto row = m_library.row(key))
                m_rows[key] = *row;
            else
                m_rows[key] = LibraryRow{};
        } catch (const LibraryError& e) {
            m_readFailed = true;
            fail(e);
        }
    }
    if (const LibraryRow* row = rowAt(index)) m_edit = *row;
}

std::optional<LibraryRow> LibraryEditor::currentRow() {
    return m_edit;
}

void LibraryEditor::setText(const QString& field, const QString& text) {
    if (!m_edit) return;
    LibraryRow edited = *m_edit;
    setFieldText(edited, field, text); // throws for a number that is none, a text too long
    // Compared with the edit, not the stored row: a field typed back to its stored text after
    // another change stays dirty.
    const bool differs = fieldText(edited, field) != fieldText(*m_edit, field);
    *m_edit = edited;
    // Lowercased, so the checks in post match start, end and filename whatever case the field name
    // came in.
    if (differs) m_dirty.insert(field.toLower());
}

bool LibraryEditor::post() {
    if (!m_edit || m_dirty.isEmpty()) return true;
    // Only a change of cues or file name is reported through cuesOrFileWritten, and only when a
    // callback is set.
    const bool soundChanged = m_dirty.contains(QStringLiteral("start")) ||
                              m_dirty.contains(QStringLiteral("end")) ||
                              m_dirty.contains(QStringLiteral("filename"));
    try {
        // false means no row was written; the dirty set and the edit are kept for another try.
        if (!m_library.updateFields(*m_edit, QStringList(m_dirty.begin(), m_dirty.end()))) {
            m_lastError = QStringLiteral("the track was deleted from the library meanwhile");
            return false;
        }
        m_dirty.clear();
    } catch (const LibraryError& e) {
        fail(e);
        return false;
    }
    if (soundChanged && cuesOrFileWritten) cuesOrFileWritten(m_edit->Aa);
    try {
        // What is stored now: this edit with the other fields as another studio may have left them.
        if (auto stored = m_library.row(m_edit->Aa)) {
            m_rows[stored->Aa] = *stored;
            // The edit takes the stored row, so fields changed elsewhere appear after each post.
            m_edit = *stored;
        }
    } catch (const LibraryError& e) {
        fail(e); // written all the same; the panel shows the edit as made
    }
    return true;
}

void LibraryEditor::cancelEdit() {
    m_dirty.clear();
    if (!m_edit) return;
    // Back to the cached row, the state as last read or posted.
    if (const LibraryRow* row = cached(m_edit->Aa)) m_edit = *row;
}

void LibraryEditor::fieldClicked() {
    // While the row is a new track, keystrokes and clicks do not set the changed flag.
    if (!m_newTrack) m_changed = true;
    post();
}

void LibraryEditor::keyTyped() {
    if (!m_newTrack) m_changed = true;
}

void LibraryEditor::enterPressed() {
    post();
}

void LibraryEditor::setChanged() {
    if (!m_newTrack) m_changed = true;
}

void LibraryEditor::clearFlags() {
    m_newTrack = false;
    m_changed = false;
}

// Touching the grid ends the new-track state. A changed row is posted, marked changed in the
// library and read again. If dirty fields remain because post failed, only Title is taken from the
// stored row, so the pending edit survives.
void LibraryEditor::gridTouched() {
    m_newTrack = false;
    if (!m_changed) return;
    m_changed = false;
    if (!m_edit) return;
    post();
    try {
        m_library.markChanged(m_edit->Aa);
        if (auto stored = m_library.row(m_edit->Aa)) {
            m_rows[stored->Aa] = *stored;
            if (m_dirty.isEmpty())
                m_edit = *stored;
            else
                m_edit->Title = stored->Title;
        }
    } catch (const LibraryError& e) {
        fail(e);
    }
}

bool LibraryEditor::newTrack(const QString& standingKind, int year) {
    post();
    LibraryRow row;
    // The kind chosen last wins over the standing kind the caller passes.
    row.Kind = m_rememberedKind.isEmpty() ? standingKind : m_rememberedKind;
    row.Year = year;
    qint32 key = 0;
    try {
        key = m_library.append(row);
    } catch (const LibraryError& e) {
        fail(e);
        return false;
    }
    // reload makes the new key current. The new-track flag then keeps the first edits of the row
    // from setting the changed flag.
    reload(key, m_current);
    m_newTrack = true;
    m_changed = false;
    return true;
}

int LibraryEditor::search(const QString& text, const std::function<bool(int)>& continueAsked) {
    post();
    std::vector<qint32> found;
    try {
        // One prefix search over six fields gives the set of matching keys.
        found = m_library.keysWithPrefix(text, {QStringLiteral("Title"), QStringLiteral("Artist"),
                                                QStringLiteral("Kind"), QStringLiteral("Diskos"),
                                                QStringLiteral("Synueths"), QStringLiteral("Stixoyrgos")});
    } catch (const LibraryError& e) {
        fail(e);
        return 0;
    }
    const std::unordered_set<qint32> matches(found.begin(), found.end());
    int shown = 0;
    // Matches are visited in view order and each is made current; continueAsked decides whether to
    // go on. When it never stops the walk, the last row of the view becomes current.
    for (int i = 0; i < rowCount(); ++i) {
        if (!matches.count(m_keys[size_t(i)])) continue;
        setCurrent(i);
        ++shown;
        if (!continueAsked(i)) return shown;
    }
    setCurrent(rowCount() - 1);
    return shown;
}

std::vector<qint32> LibraryEditor::keysOf(const std::vector<int>& indexes) const {
    // Indexes are sorted so the keys come in view order. Out-of-range indexes are dropped, and a
    // repeated index gives its key again.
    std::vector<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    std::vector<qint32> result;
    for (int i : sorted)
        if (i >= 0 && i < rowCount()) result.push_back(m_keys[size_t(i)]);
    return result;
}

} // namespace veltra::rec
