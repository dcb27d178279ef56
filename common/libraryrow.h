// One row of the audio library table `record`, with its calculated fields.
// Thread: any (plain value).
#pragma once

#include <QString>
#include <QtGlobal>

namespace veltra {

struct LibraryRow {
    qint32 Aa = 0;  // library key, assigned by the database, never reused
    QString Title;  // 30; a first character of code 31 marks a changed track
    QString Artist; // 30; the customer for a commercial
    double Year = 0;
    QString Kind;       // 20
    double Bits = 0;    // beats per minute
    qint32 Start = 0;   // start cue, ms from the beginning of the file
    qint32 End = 0;     // end cue, ms
    QString Diskos;     // 20, CD title
    QString Synueths;   // 30, composer or arranger
    QString Stixoyrgos; // 30, songwriter or translator
    QString Filename;   // 255, full path of the audio file

    // Calculated fields.
    QString length() const;   // End - Start as MM:SS (see lengthText)
    QString gettitle() const; // 28 + 18 + 10 columns (see displayLine)
};

// Field sizes in characters.
inline constexpr int kTitleSize = 30;
inline constexpr int kArtistSize = 30;
inline constexpr int kKindSize = 20;
inline constexpr int kDiskosSize = 20;
inline constexpr int kSynuethsSize = 30;
inline constexpr int kStixoyrgosSize = 30;
inline constexpr int kFilenameSize = 255;
inline constexpr int kKindsKindSize = 15; // the `kinds` table's field
inline constexpr int kTitlosSize = 20;    // the `jingles` table's producer name

// A program line holds 28 characters of a title and 18 of an artist or customer. `whole` (a library row's
// text) completes the line's `cut` text when it is longer and `cut` is its beginning, blanks at the end of
// either aside.
bool completes(const QString& whole, const QString& cut);
// What to show for a line's text: the row's whole text when it completes the line's, else the line's own;
// trimmed either way.
QString wholeOrCut(const QString& cut, const QString& whole);

} // namespace veltra
