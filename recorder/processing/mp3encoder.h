// MPEG layer III encoding of a PCM WAVE working file with libmp3lame, at the file's own sample rate (the
// encoder is told its output rate, so it never resamples, even at 32 ... 56 kbit/s) and with a LAME "Info"
// or "Xing" header in the first frame that states the encoder's delay and padding: a decoder that reads it
// (libmpg123 with gapless decoding) gives back exactly the samples encoded, to the sample.
// Thread: any (the calling worker).
#pragma once

#include "recorder/processing/audiosteps.h"
#include "recorder/processing/keptformat.h"

namespace veltra::rec {

// Encodes src into dst (a new file, flushed when Done). The ID3 tags of tagSource (its first
// tags.v2Bytes bytes, and its 128 bytes at tags.v1Offset) are copied before and after the audio.
StepOutcome encodeMp3(const QString& src, const QString& dst, const Mp3Settings& settings,
                      const QString& tagSource, const Id3Tags& tags, const StepControl& control);

} // namespace veltra::rec
