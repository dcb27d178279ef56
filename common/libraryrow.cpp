#include "common/libraryrow.h"

#include "common/text.h"

namespace veltra {

QString LibraryRow::length() const {
    return lengthText(Start, End);
}

QString LibraryRow::gettitle() const {
    return displayLine(Title, Artist, Kind);
}

} // namespace veltra
