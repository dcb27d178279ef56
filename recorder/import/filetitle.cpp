/*
 * Builds a row's artist, title, kind, album and year from an ID3v1 reading. fillFromTag cleans the
 * tag's texts with withoutControls and falls back to splitTitle on the tag's title or the file's
 * name when the tag lacks an artist or a title.
 */
#include "recorder/import/filetitle.h"

#include <QFileInfo>

namespace veltra::rec {

QString withoutControls(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return out.trimmed();
}

TitleSplit splitTitle(const QString& text) {
    const qsizetype dash = text.lastIndexOf(QStringLiteral(" - "));
    const qsizetype underscore = text.lastIndexOf(QLatin1Char('_'));
    const qsizetype at = std::max(dash, underscore);
    TitleSplit out;
    QString title;
    // A separator at index 0, or none (-1), keeps the whole text as the title. Example: "Band -
    // Song.mp3" has " - " at 4, giving artist "Band" and title "Song.mp3", which is then cut to
    // "Song".
    if (at <= 0) {
        title = text;
    } else {
        out.artist = text.left(at).left(kArtistSize);
        title = text.mid(at + (at == dash ? 3 : 1));
    }
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a title that starts with "." whole.
    if (dot > 0) title.truncate(dot);
    out.title = title.left(kTitleSize);
    return out;
}

void fillFromTag(LibraryRow& row, const TagReading& reading, const QString& path,
                 const QString& fallbackKind) {
    const bool tagged = reading.state == TagReading::State::Tag;
    Id3v1Tag tag;
    if (tagged) {
        tag = reading.tag;
        for (QString* text : {&tag.title, &tag.artist, &tag.album, &tag.year, &tag.comment})
            *text = withoutControls(*text);
    }
    // With both tag fields set they are used directly; otherwise the split fills the gaps, and the
    // tag's artist still wins over the split one.
    if (!tag.artist.isEmpty() && !tag.title.isEmpty()) {
        row.Artist = tag.artist.left(kArtistSize);
        row.Title = tag.title.left(kTitleSize);
    } else {
        const TitleSplit split =
            splitTitle(tag.title.isEmpty() ? withoutControls(QFileInfo(path).fileName()) : tag.title);
        row.Artist = tag.artist.isEmpty() ? split.artist : tag.artist.left(kArtistSize);
        row.Title = split.title;
    }
    if (!tag.year.isEmpty()) row.Year = tag.year.toDouble();
    row.Kind = (tag.comment.isEmpty() ? fallbackKind : tag.comment).left(kKindSize);
    row.Diskos = tag.album.left(kDiskosSize);
}

} // namespace veltra::rec
