// MPEG audio (layers I, II, III) through libmpg123: the exact, gapless length after a full scan,
// sample-exact seeking, float output at the stream's own rate and channel count.
// Thread: as Decoder (one thread at a time).
#pragma once

#include "audio/decoder.h"

namespace veltra::audio {

// nullptr when path holds no decodable MPEG audio stream.
std::unique_ptr<Decoder> openMpegDecoder(const std::string& path);

} // namespace veltra::audio
