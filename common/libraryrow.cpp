/*
 * Calculated fields of a library row, and the test of whether a row's full text extends a line's
 * cut title or artist.
 */
#include "common/libraryrow.h"

#include "common/text.h"

namespace veltra {

QString LibraryRow::length() const {
    return lengthText(Start, End);
}

QString LibraryRow::gettitle() const {
    return displayLine(Title, Artist, Kind);
}

bool completes(const QString& whole, const QString& cut) {
    const QString w = whole.trimmed(), c = cut.trimmed();
    // "Love Song" completes "Love So" but not "Love Song" itself. An empty cut is completed by any
    // non-blank whole.
    return w.size() > c.size() && w.startsWith(c);
}

QString wholeOrCut(const QString& cut, const QString& whole) {
    return completes(whole, cut) ? whole.trimmed() : cut.trimmed();
}

} // namespace veltra
