// The texts a library row takes from an audio file: from its ID3v1 tag, or from its name split into an
// artist and a title.
// Thread: any (pure functions).
#pragma once

#include "common/libraryrow.h"
#include "recorder/import/id3tag.h"

#include <QString>

namespace veltra::rec {

struct TitleSplit {
    QString artist;
    QString title;
    bool operator==(const TitleSplit&) const = default;
};

// Splits a tag's title or a file's name: the last place where " - " or "_" begins parts the artist
// (before it) from the title (after it); with no such place, or one at the first character, the whole
// text is the title and the artist is empty. A title with a "." after its first character is then cut
// before its last "." (the extension of a file name). Both are cut to their fields' 30 characters.
TitleSplit splitTitle(const QString& text);

// `text` with every control character (a line break, an escape, the change mark's code 31) made a space
// and the ends trimmed: a text from a tag or a file's name never carries one into a title.
QString withoutControls(const QString& text);

// Fills the texts of a row that has no title yet from the file at `path` and its tag reading (state Tag
// or None): with a tag that names an artist, the tag's artist and title as they are; otherwise the split
// of the tag's title, or of the file's name (without its folder, in the case it has on disk) when the tag
// has no title or there is no tag. A tag's year replaces `Year`; the tag's comment, else `fallbackKind`,
// gives `Kind`; the tag's album gives `Diskos`. Every text is cut to its field, without control
// characters.
void fillFromTag(LibraryRow& row, const TagReading& reading, const QString& path,
                 const QString& fallbackKind);

} // namespace veltra::rec
