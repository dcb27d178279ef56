// The texts of the history program: its string table (the hidden list ListBox2 of the viewer, looked up
// by index), the title of a report or export built from the checked kinds, the 149-character row line
// of one entry and the colours a row is drawn in.
// Thread: any (pure functions and constants).
#pragma once

#include "common/history.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <set>

namespace veltra::hist {

// Indices into the string table.
enum TextIndex {
    kTextMusic = 0,
    kTextCommercials = 1,
    kTextJingles = 2,
    kTextExecutedAt = 3,
    kTextPrinted = 4,
    kTextPage = 5,
    kHeadingMusic = 6,
    kHeadingCommercials = 7,
    kHeadingJingles = 8,
    kHeadingTitle = 9,
    kHeadingCustomer = 10,
    kHeadingArtist = 11,
    kHeadingCdTitle = 12,
    kHeadingSongwriter = 13,
    kHeadingComposer = 14,
    kTextInsertDiskette = 15,
    kTextEmpty = 16,
};

// The 17 lines of the string table, leading and trailing blanks included.
const QStringList& stringTable();
// The line with that index; empty for an index outside the table.
QString shelp(int index);

// Which kinds the viewer's three check boxes select (mus, adv, jin).
struct KindSelection {
    bool mus = true;  // songs, EntryKind 0
    bool adv = true;  // commercials, EntryKind 1
    bool jin = false; // jingles, EntryKind 2
    std::set<quint8> kinds() const;
    static KindSelection of(const std::set<quint8>& kinds);
    bool operator==(const KindSelection&) const = default;
};

// The title T: "MUSIC", ", COMMERCIALS", " & JINGLES" as checked, the separators only after a word.
QString reportTitle(const KindSelection& selection);

// Row line columns (0-based start, width).
inline constexpr int kRowLineLength = 149;
struct RowColumn {
    int start, width;
};
inline constexpr RowColumn kRowTime{0, 8}, kRowTitle{8, 30}, kRowArtist{38, 30}, kRowDiskos{68, 20},
    kRowStixoyrgos{88, 30}, kRowSynueths{118, 30}, kRowKind{148, 1};

// The time of play in the long time format (the report's time column).
QString playTimeText(const HistoryRecord& record, const QString& longTimeFormat);
// The row line of an entry: time (8), title (30), artist (30), CD title (20), songwriter (30),
// composer (30), each filled with blanks on the right, and the kind as one digit. A long time format
// that does not fit 8 characters gives way to "HH:mm:ss", so no AM/PM is cut away.
QString rowLine(const HistoryRecord& record, const QString& longTimeFormat);
// The kind digit of a row line (its last character); -1 when there is none.
int rowKind(const QString& line);

// The export's loudness field, added after the kind digit by `history --export --loudness`: the track's
// integrated loudness in LUFS with one decimal, right-aligned in 7 characters ("  -18.3"), "   -inf"
// for a silent track, and "      -" for a track the library holds no measurement of.
inline constexpr RowColumn kRowLoudness{149, 7};
QString loudnessField(const std::optional<double>& lufs);

// Colours of a drawn row, as 0xRRGGBB.
inline constexpr quint32 kListColour = 0x388AA9; // RGB(56, 138, 169), also the song rows
inline constexpr quint32 kCommercialColour = 0xFF0000;
inline constexpr quint32 kJingleColour = 0x0000FF;
inline constexpr quint32 kTimeColour = 0xFFFF00;
inline constexpr quint32 kTextColour = 0xFFFFFF;
inline constexpr quint32 kSeparatorColour = 0xC0C0C0;
inline constexpr quint32 kJinglesLabelColour = 0x0080FF; // RGB(0, 128, 255)
// The background of a row of that kind digit.
quint32 rowColour(int kind);

} // namespace veltra::hist
