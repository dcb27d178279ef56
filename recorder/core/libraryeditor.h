// The library as the recorder window edits it: the grid's view (an ordering, a kind filter, the current
// row), the record panel's edits of the current row, New, the change mark and the search. The window
// shows this and forwards the operator's events to it; nothing here draws or asks.
//
// The view holds only the keys of the rows in their order and reads the rows it is asked for a page at
// a time, so a library of 100,000 rows opens, sorts and searches in a fraction of a second.
//
// Writes: each post rewrites only the fields the operator changed, in one transaction, and the change
// mark is added by one statement; another recorder on the same (PostgreSQL) library keeps its own edits
// of other fields, the last edit of a field wins, and readers (playout, history) never see half a post.
//
// Thread: GUI thread (the thread that opened the LibraryDatabase).
#pragma once

#include "common/library.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veltra::rec {

class LibraryEditor {
  public:
    explicit LibraryEditor(LibraryDatabase& library);

    LibraryDatabase& library() { return m_library; }

    // --- the view ---
    // Reads the view again (rows added or changed elsewhere appear); the current track stays current
    // while it is shown, else the row at the same place is.
    void refresh();
    int rowCount() const { return int(m_keys.size()); }
    qint32 keyAt(int index) const;
    // Row `index` of the view as stored (the current row with its pending edits); null when out of
    // range or when the row was removed elsewhere since the view was read.
    const LibraryRow* rowAt(int index);
    int indexOfKey(qint32 key) const; // -1 when not shown

    const QString& order() const { return m_order; }
    const std::optional<QString>& kindFilter() const { return m_kindFilter; }
    const QString& rememberedKind() const { return m_rememberedKind; }

    void orderBy(const QString& field);   // a grid title click; the kind filter stays
    void chooseKind(const QString& kind); // remembered; ordered by Kind; only that kind shown
    void viewAll();                       // the filter is cancelled, the ordering by Kind kept

    int current() const { return m_current; } // -1 when the view is empty
    // Makes row `index` current; a pending edit of the row that was current is posted first.
    void setCurrent(int index);
    std::optional<LibraryRow> currentRow();

    // --- editing the current row ---
    // Puts `text` into a field of the current row (not yet written). Throws LibraryError for a year or
    // beats text that is no number and for a text longer than its field.
    void setText(const QString& field, const QString& text);
    bool hasPendingEdit() const { return !m_dirty.isEmpty(); }
    // Writes the pending edit; false (the row keeps its edit, lastError() says why) when that fails or
    // the row is gone. Nothing pending is success.
    bool post();
    void cancelEdit();
    // The last failure of the library (a post, a read of the view, a mark), until taken. A failure never
    // throws out of the view: the rows that could not be read show empty until the next refresh.
    const QString& lastError() const { return m_lastError; }
    QString takeError() { return std::exchange(m_lastError, QString()); }

    // --- the operator's events ---
    void fieldClicked(); // any record field but Length: changed unless new; posts
    void keyTyped();     // a key in Title, Kind or Year: changed unless new
    void enterPressed(); // Enter in Title, Kind or Year: posts
    // The grid is entered, receives a key or is left by column: the new-track flag goes and, when the
    // changed flag is set, it goes too and the current track's title gets the change mark (once).
    void gridTouched();
    void setChanged(); // recording, cue buttons, import, extraction: changed unless the track is new
    bool isNewTrack() const { return m_newTrack; }
    bool isChanged() const { return m_changed; }
    void clearFlags(); // at start-up

    // New (`synClick`): appends a track of the remembered kind (else `standingKind`, the kind the kinds
    // table stands on) and year `year`, makes it current and sets the new-track flag; false when the
    // library refused it (lastError()).
    bool newTrack(const QString& standingKind, int year);

    // The search (`searchIN`): walks the view from its first row; at each row in which Title, Artist,
    // Kind, Diskos, Synueths or Stixoyrgos begins with `text` (A to Z without regard to case) the row
    // becomes current and `continueAsked` is called; false ends the walk there. A walk that ends
    // without a No leaves the last row current. Returns the number of matches shown (0 when the library
    // could not be searched: lastError()).
    int search(const QString& text, const std::function<bool(int index)>& continueAsked);

    // Keys of rows of the view (for the delete of the import's upkeep), in view order.
    std::vector<qint32> keysOf(const std::vector<int>& indexes) const;

    // --- loudness ---
    // The stored measurement of row `index` when it was taken between the row's cues on its file as
    // stored (read with the row's page); null when there is none or it no longer fits the row.
    const TrackLoudness* loudnessAt(int index);
    // The measurement of track `aa` was stored or removed elsewhere: read again when next shown. Returns
    // the row's index in the view, -1 when not shown.
    int loudnessChanged(qint32 aa);
    // Called after a post wrote the cues or the file name of track `aa` (its loudness no longer holds).
    std::function<void(qint32 aa)> cuesOrFileWritten;

  private:
    // False (the view unchanged, lastError() set) when the library cannot be read.
    bool reload(std::optional<qint32> keep, int fallbackIndex);
    void fail(const LibraryError& e);
    void fetchAround(int index);
    void readLoudness(const std::vector<qint32>& keys); // throws LibraryError
    LibraryRow* cached(qint32 key);

    LibraryDatabase& m_library;
    std::vector<qint32> m_keys;
    std::unordered_map<qint32, LibraryRow> m_rows; // rows read so far, by key
    // Measurements read so far, by key (nullopt: none stored), read with the rows.
    std::unordered_map<qint32, std::optional<TrackLoudness>> m_loudness;
    QString m_order = QStringLiteral("Title");
    std::optional<QString> m_kindFilter;
    QString m_rememberedKind;
    int m_current = -1;

    std::optional<LibraryRow> m_edit; // the current row with its pending edits
    QSet<QString> m_dirty;            // the fields edited since the last post
    QString m_lastError;
    bool m_readFailed = false; // rows are not read again until the view is
    bool m_newTrack = false;
    bool m_changed = false;
};

} // namespace veltra::rec
