// MPEG audio (layers I, II, III) through libmpg123: the exact, gapless length after a full scan,
// sample-exact seeking, float output at the stream's own rate and channel count.
// Thread: as Decoder (one thread at a time).
#pragma once

#include "audio/decoder.h"

namespace veltra::audio {

// Decodes the MPEG audio in bytes [begin, end) of the open file fd, which it takes over (and closes in
// every case). nullptr, with the reason in why, when no MPEG audio decodes there.
std::unique_ptr<Decoder> openMpegDecoder(int fd, int64_t begin, int64_t end, std::string& why);

} // namespace veltra::audio
