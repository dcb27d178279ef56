// The ID3 version 1 tag of an audio file: the 128 bytes at its end that begin with "TAG" (title, artist,
// album 30 bytes each, year 4, comment 30, genre 1), text in the station's code page. MPEG files are
// asked through TagLib whether they carry one; a WAV file's trailer is read directly and counts only
// when it lies after the file's audio data (otherwise the three letters are samples, not a tag).
// Thread: any.
#pragma once

#include "audio/audiofile.h"
#include "recorder/import/tagcodepage.h"

#include <QByteArray>
#include <QString>

namespace veltra::rec {

inline constexpr int kId3v1Size = 128;

struct Id3v1Tag {
    // Each without the padding (NUL bytes) and without trailing spaces.
    QString title, artist, album, year, comment;
    bool operator==(const Id3v1Tag&) const = default;
};

struct TagReading {
    enum class State {
        None,   // no tag: the file's name stands in
        Tag,    // a tag, in `tag`
        Broken, // a trailer that begins with "TAG" but holds no readable tag; `problem` says what
    };
    State state = State::None;
    Id3v1Tag tag;
    QString problem;
};

// The tag in 128 bytes (state None when they do not begin with "TAG"). A tag is broken when a text
// field holds a control character or a byte the code page does not define before its padding, or
// when the year is neither blank nor a number.
TagReading parseId3v1(const QByteArray& bytes, const TagCodePage& codePage);

// The tag of the file at `path`; `mpeg` says that the file holds MPEG audio (the decoder's verdict),
// which is read through TagLib. A file that cannot be read has no tag.
TagReading readId3v1(const QString& path, bool mpeg, const TagCodePage& codePage);
// The trailer of a RIFF WAVE file already opened and sniffed.
TagReading readWavId3v1(audio::AudioFile& file, const audio::Content& content, const TagCodePage& codePage);
// The tag of an MPEG file, through TagLib.
TagReading readMpegId3v1(const QString& path, const TagCodePage& codePage);

} // namespace veltra::rec
