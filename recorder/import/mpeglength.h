// The length of an MPEG audio file from its first frame's Xing or Info header (which LAME and most
// encoders write: the number of frames, and in the LAME extension the encoder's delay and padding), read
// in two block reads instead of scanning every frame. It gives the same length as the decoder's scan
// (MPEG frames times samples per frame, less the delay and padding it skips for gapless playing); a file
// without such a header gives nothing and is scanned by the decoder. So does a file whose header does not
// agree with the file (cut short after it was written, or a damaged count): the frames it counts must fit
// in the file's bytes and the stream size it states must be the file's, else the length is what the
// decoder finds in the audio there is.
// Thread: any.
#pragma once

#include "audio/audiofile.h"

#include <cstdint>
#include <optional>

namespace veltra::rec {

struct MpegLength {
    int64_t frames = 0; // sample frames at the file's rate
    int sampleRate = 0;
    int64_t ms() const { return sampleRate > 0 ? frames * 1000 / sampleRate : 0; }
};

// `content` is sniffContent()'s verdict on the same file (kind Mpeg).
std::optional<MpegLength> mpegLengthFromHeader(audio::AudioFile& file, const audio::Content& content);

} // namespace veltra::rec
