/*
 * Reads and checks the 128-byte ID3v1 trailer of MP3 and WAV files. readId3v1 picks the reader: an
 * MP3 file is located through TagLib and its trailer read raw, while a WAV file is opened with
 * AudioFile and its trailer is used only when it lies past the data chunk. Both readers pass the
 * bytes to parseId3v1, which decodes each fixed field through the code page and marks the reading
 * Broken on the first bad byte or a year that is not a number.
 */
#include "recorder/import/id3tag.h"

#include "audio/audiofile.h"

#include <QFile>
#include <taglib/mpegfile.h>
#include <taglib/tfile.h>

namespace veltra::rec {

namespace {

// One text field: the bytes before the first NUL, trailing spaces removed. Empty `problem` when fine.
QString textField(const QByteArray& bytes, int offset, int size, const char* name, const TagCodePage& page,
                  QString& problem) {
    int n = 0;
    // A field ends at its first NUL or at its full width; bytes after the NUL are ignored.
    while (n < size && bytes[offset + n] != '\0')
        ++n;
    // Only the first problem is kept: once `problem` is set, later fields still decode but skip
    // the check.
    for (int i = 0; i < n && problem.isEmpty(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[offset + i]);
        if (b < 0x20)
            problem = QStringLiteral("a control character (code %1) in the tag's %2")
                          .arg(b)
                          .arg(QLatin1String(name));
        else if (!page.defines(b))
            problem = QStringLiteral("the tag's %1 holds the byte 0x%2, no character of %3")
                          .arg(QLatin1String(name))
                          .arg(b, 2, 16, QLatin1Char('0'))
                          .arg(page.name());
    }
    // The text is decoded from the bytes before the NUL whether or not a problem was found.
    QString text = page.decode(bytes.constData() + offset, n);
    while (!text.isEmpty() && text.back() == QLatin1Char(' '))
        text.chop(1);
    return text;
}

} // namespace

TagReading parseId3v1(const QByteArray& bytes, const TagCodePage& codePage) {
    TagReading out;
    // A block of the wrong length or without "TAG" returns the reading as default-constructed.
    if (bytes.size() != kId3v1Size || !bytes.startsWith("TAG")) return out;
    QString problem;
    Id3v1Tag& t = out.tag;
    // The fields sit at fixed offsets after "TAG": title, artist and album at 3, 33 and 63 (30
    // bytes each), year at 93 (4), comment at 97 (30).
    t.title = textField(bytes, 3, 30, "title", codePage, problem);
    t.artist = textField(bytes, 33, 30, "artist", codePage, problem);
    t.album = textField(bytes, 63, 30, "album", codePage, problem);
    t.year = textField(bytes, 93, 4, "year", codePage, problem).trimmed();
    // ID3v1.1 keeps a track number in the comment's last byte behind a NUL: the NUL ends the text anyway.
    t.comment = textField(bytes, 97, 30, "comment", codePage, problem);
    // The year is checked only when no earlier problem was found and it is not empty; every
    // character must be a digit, so " 1999" passes after trimming but "19x9" makes the reading
    // Broken.
    if (problem.isEmpty() && !t.year.isEmpty()) {
        for (const QChar c : t.year)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                problem = QStringLiteral("the tag's year \"%1\" is no number").arg(t.year);
                break;
            }
    }
    if (!problem.isEmpty()) {
        out.state = TagReading::State::Broken;
        out.problem = problem;
        return out;
    }
    out.state = TagReading::State::Tag;
    return out;
}

TagReading readMpegId3v1(const QString& path, const TagCodePage& codePage) {
    // TagLib finds the tag (behind the frames, before or after an APE tag); its 128 bytes are then read
    // raw, since TagLib would read the text as Latin-1.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid() || !file.hasID3v1Tag()) return {};
    file.seek(-kId3v1Size, TagLib::File::End);
    const TagLib::ByteVector v = file.readBlock(kId3v1Size);
    return parseId3v1(QByteArray(v.data(), int(v.size())), codePage);
}

TagReading readWavId3v1(audio::AudioFile& file, const audio::Content& content, const TagCodePage& codePage) {
    // Requires a RIFF WAVE whose data chunk was located.
    if (!content.riffWave || content.wav.dataOffset < 0) return {};
    const int64_t trailer = file.size() - kId3v1Size;
    // The trailer must start at or after the end of the data chunk, so audio bytes are never read
    // as a tag. Example: data at 44 with 1000 bytes ends at 1044; a 1172-byte file puts the
    // trailer at 1044 and is read, a 1100-byte file is not.
    if (trailer < content.wav.dataOffset + content.wav.dataBytes) return {};
    const unsigned char* bytes = file.at(trailer, kId3v1Size);
    // A null from at(), where the range cannot be read, gives no tag.
    if (!bytes) return {};
    return parseId3v1(QByteArray(reinterpret_cast<const char*>(bytes), kId3v1Size), codePage);
}

TagReading readId3v1(const QString& path, bool mpeg, const TagCodePage& codePage) {
    if (mpeg) return readMpegId3v1(path, codePage);
    audio::AudioFile file;
    std::string why;
    if (!file.open(QFile::encodeName(path).toStdString(), why)) return {};
    return readWavId3v1(file, audio::sniffContent(file), codePage);
}

} // namespace veltra::rec
