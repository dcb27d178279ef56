#include "recorder/processing/keptformat.h"

#include "recorder/processing/systemcalls.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltra::rec {

namespace {

// How much of an MPEG file's start is read to learn its bitrate (some 30 s at 256 kbit/s).
constexpr int64_t kScanBytes = 1 << 20;

class ReadFile {
  public:
    explicit ReadFile(const QString& path) : m_fd(::open(local(path).c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) m_size = st.st_size;
    }
    ~ReadFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    int64_t size() const { return m_size; }
    // Up to n bytes at `at`.
    std::vector<unsigned char> read(int64_t at, int64_t n) const {
        std::vector<unsigned char> b(size_t(std::clamp<int64_t>(std::min(n, m_size - at), 0, n)));
        size_t got = 0;
        while (got < b.size()) {
            const ssize_t r = ::pread(m_fd, b.data() + got, b.size() - got, at + int64_t(got));
            if (r <= 0) break;
            got += size_t(r);
        }
        b.resize(got);
        return b;
    }

  private:
    int m_fd = -1;
    int64_t m_size = 0;
};

Id3Tags tagsOf(const ReadFile& file) {
    Id3Tags tags;
    const std::vector<unsigned char> h = file.read(0, 10);
    if (h.size() == 10 && std::memcmp(h.data(), "ID3", 3) == 0 && h[3] < 0x80 && h[4] < 0x80 &&
        ((h[6] | h[7] | h[8] | h[9]) & 0x80) == 0) {
        const int64_t size = int64_t(h[6]) << 21 | int64_t(h[7]) << 14 | int64_t(h[8]) << 7 | int64_t(h[9]);
        const int64_t total = 10 + size + ((h[5] & 0x10) ? 10 : 0); // a footer repeats the header
        if (total <= file.size()) tags.v2Bytes = total;
    }
    if (file.size() - tags.v2Bytes >= 128) {
        const std::vector<unsigned char> t = file.read(file.size() - 128, 3);
        if (t.size() == 3 && std::memcmp(t.data(), "TAG", 3) == 0) tags.v1Offset = file.size() - 128;
    }
    return tags;
}

// One MPEG audio frame header.
struct FrameHeader {
    bool mpeg1 = true;
    int kbps = 0, rate = 0, channels = 2, bytes = 0;
};

std::optional<FrameHeader> layer3Header(const unsigned char* p) {
    static constexpr std::array<int, 16> kMpeg1 = {0,   32,  40,  48,  56,  64,  80,  96,
                                                   112, 128, 160, 192, 224, 256, 320, -1};
    static constexpr std::array<int, 16> kMpeg2 = {0,  8,  16, 24,  32,  40,  48,  56,
                                                   64, 80, 96, 112, 128, 144, 160, -1};
    static constexpr std::array<int, 3> kRates = {44100, 48000, 32000};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (p[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (p[1] >> 1) & 3;   // 1: layer III
    const int bitrate = p[2] >> 4, rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rateIndex == 3) return std::nullopt;
    FrameHeader f;
    f.mpeg1 = version == 3;
    f.kbps = (f.mpeg1 ? kMpeg1 : kMpeg2)[size_t(bitrate)];
    f.rate = kRates[size_t(rateIndex)] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    f.channels = (p[3] >> 6) == 3 ? 1 : 2;
    const int padding = (p[2] >> 1) & 1;
    f.bytes = (f.mpeg1 ? 144000 : 72000) * f.kbps / f.rate + padding;
    return f;
}

// The average kbit/s of LAME's variable-bitrate qualities V0 ... V9 (44.1 kHz stereo).
constexpr std::array<int, 10> kVbrKbps = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65};

std::optional<KeptFormat> mp3FormatOf(const ReadFile& file) {
    const Id3Tags tags = tagsOf(file);
    const std::vector<unsigned char> b = file.read(tags.v2Bytes, kScanBytes);
    // The first of three frames in a row, each header where the one before it ends.
    size_t at = 0;
    for (;; ++at) {
        if (at + 4 > b.size()) return std::nullopt;
        std::optional<FrameHeader> f = layer3Header(b.data() + at);
        if (!f) continue;
        size_t next = at + size_t(f->bytes);
        int run = 1;
        for (; run < 3 && next + 4 <= b.size(); ++run) {
            const std::optional<FrameHeader> g = layer3Header(b.data() + next);
            if (!g || g->rate != f->rate) break;
            next += size_t(g->bytes);
        }
        if (run == 3) break;
    }
    const FrameHeader first = *layer3Header(b.data() + at);
    // A Xing header in the first frame says a variable bitrate; an Info header a constant one.
    const size_t side = first.mpeg1 ? (first.channels == 1 ? 17 : 32) : (first.channels == 1 ? 9 : 17);
    bool xing = false, info = false;
    int statedQuality = -1; // the Xing header's quality field, when there is one
    const size_t tagAt = at + 4 + side;
    if (tagAt + 8 <= b.size()) {
        xing = std::memcmp(b.data() + tagAt, "Xing", 4) == 0;
        info = std::memcmp(b.data() + tagAt, "Info", 4) == 0;
        const unsigned flags = b[tagAt + 7];
        // Then the frames (4 bytes), the bytes (4) and the table of contents (100), each when flagged.
        const size_t qualityAt =
            tagAt + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0);
        if ((xing || info) && (flags & 8) && qualityAt + 4 <= b.size())
            statedQuality = int(b[qualityAt + 3]) | int(b[qualityAt + 2]) << 8;
    }
    std::map<int, int64_t> frames; // kbit/s: frames
    int64_t bytes = 0, count = 0;
    for (size_t p = at + ((xing || info) ? size_t(first.bytes) : 0); p + 4 <= b.size();) {
        const std::optional<FrameHeader> f = layer3Header(b.data() + p);
        if (!f || f->rate != first.rate || p + size_t(f->bytes) > b.size()) break;
        ++frames[f->kbps];
        bytes += f->bytes;
        ++count;
        p += size_t(f->bytes);
    }
    if (count == 0) return std::nullopt;
    KeptFormat k;
    k.kind = KeptFormat::Mp3;
    k.tags = tags;
    k.rate = first.rate;
    k.channels = first.channels;
    // Variable when the audio frames' bitrates vary (a constant bitrate too low for its header in its own
    // frames has it in a first frame of a larger one, under the name Xing).
    k.mp3.vbr = frames.size() > 1;
    if (!k.mp3.vbr) {
        k.mp3.kbps = std::max_element(frames.begin(), frames.end(), [](const auto& x, const auto& y) {
                         return x.second < y.second;
                     })->first;
    } else {
        k.mp3.kbps = 0;
        if (statedQuality >= 0 && statedQuality <= 100) {
            // LAME states 100 - 10 x V - its algorithm's quality (0 ... 9).
            k.mp3.vbrQuality = std::clamp((100 - statedQuality) / 10, 0, 9);
            return k;
        }
        // Else the quality whose usual average is nearest this file's (frames of 1152 or 576 samples).
        const double seconds = double(count) * (first.mpeg1 ? 1152 : 576) / first.rate;
        const double average = double(bytes) * 8 / 1000 / seconds;
        int best = 0;
        for (int q = 1; q < int(kVbrKbps.size()); ++q)
            if (std::abs(kVbrKbps[size_t(q)] - average) < std::abs(kVbrKbps[size_t(best)] - average))
                best = q;
        k.mp3.vbrQuality = best;
    }
    return k;
}

// The nominal bitrate of an Ogg Vorbis stream's identification header, in bit/s (0 when not stated).
int64_t vorbisNominalBitrate(const ReadFile& file) {
    const std::vector<unsigned char> b = file.read(0, 4096);
    static const unsigned char kId[] = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto it = std::search(b.begin(), b.end(), std::begin(kId), std::end(kId));
    const size_t at = size_t(it - b.begin()) + 7 + 4 + 1 + 4 + 4; // version, channels, rate, maximum
    if (it == b.end() || at + 4 > b.size()) return 0;
    const int32_t v = int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                              uint32_t(b[at + 3]) << 24);
    return std::max(v, 0);
}

// Vorbis quality 0 ... 10 against its nominal kbit/s for 44.1 kHz stereo.
constexpr std::array<int, 11> kVorbisKbps = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};

double vorbisQualityOf(int64_t nominalBps, int rate, int channels) {
    if (nominalBps <= 0) return 0.4;
    // Scaled to what 44.1 kHz stereo would take at the same quality.
    const double kbps =
        double(nominalBps) / 1000 * (44100.0 / std::max(rate, 1)) * (2.0 / std::max(channels, 1));
    if (kbps <= kVorbisKbps.front()) return 0.0;
    for (size_t q = 1; q < kVorbisKbps.size(); ++q) {
        if (kbps <= kVorbisKbps[q]) {
            const double lo = kVorbisKbps[q - 1], hi = kVorbisKbps[q];
            return (double(q - 1) + (kbps - lo) / (hi - lo)) / 10.0;
        }
    }
    return 1.0;
}

} // namespace

Id3Tags id3TagsOf(const QString& path) {
    return tagsOf(ReadFile(path));
}

std::optional<KeptFormat> keptFormatOf(const QString& path) {
    const ReadFile file(path);
    if (file.size() <= 0) return std::nullopt;
    SF_INFO info{};
    SNDFILE* f = sf_open(local(path).c_str(), SFM_READ, &info);
    if (f) sf_close(f);
    if (!f || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // MPEG audio is the MPEG reader's (libsndfile may not read it, and says nothing of its bitrate).
        std::optional<KeptFormat> mp3 = mp3FormatOf(file);
        return mp3;
    }
    KeptFormat k;
    k.kind = KeptFormat::Sndfile;
    k.sndfileFormat = info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK);
    k.rate = info.samplerate;
    k.channels = info.channels;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        k.workBits = 24;
        break;
    default:
        k.workBits = 16;
    }
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
        k.vorbisQuality = vorbisQualityOf(vorbisNominalBitrate(file), info.samplerate, info.channels);
    SF_INFO check{};
    check.samplerate = k.rate;
    check.channels = k.channels;
    check.format = k.sndfileFormat;
    if (!sf_format_check(&check)) return std::nullopt; // a format libsndfile reads and cannot write
    return k;
}

} // namespace veltra::rec
