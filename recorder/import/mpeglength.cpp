#include "recorder/import/mpeglength.h"

#include <cstdlib>
#include <cstring>

namespace veltra::rec {

namespace {

// What the stated and the real stream size may differ by (a tag at the end that the sniffing counts in).
// A file beyond it is scanned by the decoder: slower, never wrong.
constexpr int64_t kLengthSlackBytes = 512;

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

std::optional<MpegLength> mpegLengthFromHeader(audio::AudioFile& file, const audio::Content& content) {
    if (content.kind != audio::Content::Mpeg) return std::nullopt;
    const unsigned char* h = file.at(content.mpegBegin, 4);
    if (!h || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (h[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = (h[1] >> 1) & 3;   // 1 layer III, 2 layer II, 3 layer I
    const int rateIndex = (h[2] >> 2) & 3;
    const bool mono = ((h[3] >> 6) & 3) == 3;
    if (version == 1 || layer != 1 || rateIndex == 3)
        return std::nullopt; // the header is written by layer III encoders
    static const int rates[3] = {44100, 48000, 32000};
    const int rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int samplesPerFrame = version == 3 ? 1152 : 576;
    const int sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);

    const int64_t at = content.mpegBegin + 4 + sideInfo;
    const unsigned char* x = file.at(at, 16);
    if (!x || (std::memcmp(x, "Xing", 4) != 0 && std::memcmp(x, "Info", 4) != 0)) return std::nullopt;
    const uint32_t flags = be32(x + 4);
    if (!(flags & 1)) return std::nullopt; // no frame count
    const uint32_t frames = be32(x + 8);
    if (frames == 0) return std::nullopt;
    // The header is a promise about the whole file; a file cut short or a damaged header breaks it. The
    // frames it counts must fit in the bytes there are (each frame at least the size of the lowest bit
    // rate's), and the stream's size it states must be the stream's size, give or take a few frames.
    const int64_t streamBytes = content.mpegEnd - content.mpegBegin;
    const int64_t smallestFrame = version == 3 ? 144 * 32000 / rate : 72 * 8000 / rate;
    if (int64_t(frames) * smallestFrame > streamBytes + kLengthSlackBytes) return std::nullopt;
    if (flags & 2) {
        const unsigned char* b = file.at(at + 12, 4);
        if (!b) return std::nullopt;
        // Counted from the first frame, or by some encoders from the file's start (a tag before the audio).
        const int64_t statedBytes = be32(b);
        if (std::abs(statedBytes - streamBytes) > kLengthSlackBytes &&
            std::abs(statedBytes - content.mpegEnd) > kLengthSlackBytes)
            return std::nullopt;
    }
    int64_t offset = at + 8 + 4 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    int64_t delay = 0, padding = 0;
    if (const unsigned char* lame = file.at(offset, 24); lame && std::memcmp(lame, "LAME", 4) == 0) {
        delay = int64_t(lame[21]) << 4 | int64_t(lame[22]) >> 4;
        padding = int64_t(lame[22] & 0x0F) << 8 | int64_t(lame[23]);
    }
    MpegLength out;
    out.sampleRate = rate;
    out.frames = int64_t(frames) * samplesPerFrame - delay - padding;
    if (out.frames <= 0) return std::nullopt;
    return out;
}

} // namespace veltra::rec
