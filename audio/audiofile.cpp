/*
 * Opens audio files as regular files only, and tells what they hold from a few cached blocks.
 * open() reads the block at offset 0 into m_head. at() serves byte ranges from that block or from
 * two rotating other blocks, and reads a new block at the asked offset when none covers the range.
 * sniffContent() looks at the first 12 bytes. A RIFF WAVE file has its chunks walked and its
 * format checked, and MPEG codec tags there must lead to real MPEG frames. Other known magic goes
 * to libsndfile. Anything else may skip an ID3v2 tag and is then searched for MPEG frames. The
 * answer is a Content with a kind, or with a reason in why.
 */
#include "audio/audiofile.h"

#include "common/openfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::audio {

namespace {

// Names the kind of a path that openRegularFile refused, for the error text; any other mode falls
// through to the last line.
std::string kindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

// Little-endian: the bytes 0x10 0x27 give 0x2710 = 10000.
uint32_t le16(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}
// Compares exactly four bytes, so p must have four readable bytes.
bool is(const unsigned char* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// The containers handed to libsndfile, by their first 12 bytes.
bool sndfileMagic(const unsigned char* p) {
    // Reads bytes 0 to 11, which callers take from at() with a length of 12.
    if ((is(p, "RIFF") || is(p, "RIFX") || is(p, "RF64")) && is(p + 8, "WAVE")) return true;
    if (is(p, "FORM") && (is(p + 8, "AIFF") || is(p + 8, "AIFC") || is(p + 8, "8SVX"))) return true;
    for (const char* tag : {".snd", "dns.", "fLaC", "OggS", "riff", "NIST", "fap ", " paf", "2BIT"})
        if (is(p, tag)) return true;
    if (is(p, "caff") && is(p + 8, "desc")) return true;
    if (is(p, "Crea") && is(p + 4, "tive")) return true; // Creative VOC
    return false;
}

// One MPEG audio frame header (layers I, II, III; MPEG 1, 2, 2.5).
struct MpegFrame {
    int version = 0; // 3 = MPEG 1, 2 = MPEG 2, 0 = MPEG 2.5 (the header's bits)
    int layer = 0;   // 1...3
    int rateIndex = 0;
    bool mono = false;
    int bytes = 0; // the whole frame
};

bool parseMpegFrame(const unsigned char* p, MpegFrame& f) {
    // Frame sync: the first eleven bits set.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    // For p[1] = 0xFB, version = 3 (MPEG 1) and layerBits = 1, so the layer is 4 - 1 = 3.
    const int version = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    // Reserved values, and free format (no frame length to check the next header against).
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        (p[3] & 3) == 2)
        return false;
    static const int kBitrates[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1 layer I
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1 layer II
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1 layer III
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2, 2.5 layer I
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG 2, 2.5 layers II, III
    };
    static const int kRates[3] = {44100, 48000, 32000};
    f.version = version;
    f.layer = 4 - layerBits;
    f.rateIndex = rateIndex;
    f.mono = (p[3] >> 6) == 3;
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? f.layer - 1 : (f.layer == 1 ? 3 : 4);
    const int64_t bitrate = int64_t(kBitrates[table][bitrateIndex - 1]) * 1000;
    // The table rate is halved for MPEG 2 and quartered for MPEG 2.5: 44100 becomes 22050 or
    // 11025.
    const int64_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (f.layer == 1)
        f.bytes = int((12 * bitrate / rate + padding) * 4);
    else
        f.bytes = int((f.layer == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding);
    // At least 4 bytes, so mpegFramesAt always moves forward.
    return f.bytes >= 4;
}

// Whether consecutive, consistent MPEG frames start at pos: three of them, or at least two that end
// exactly where the stream ends (a very short file).
bool mpegFramesAt(AudioFile& file, int64_t pos, int64_t end) {
    MpegFrame first;
    int count = 0;
    while (count < 3) {
        // The ID3v1 check starts only after a first frame, and needs three bytes in the file.
        const unsigned char* tag = count > 0 ? file.at(pos, 3) : nullptr;
        // Two frames that end exactly at end, or that are followed by "TAG", are enough.
        if (pos == end || (tag && std::memcmp(tag, "TAG", 3) == 0)) return count >= 2; // ID3v1 follows
        const unsigned char* p = pos + 4 <= end ? file.at(pos, 4) : nullptr;
        MpegFrame f;
        if (!p || !parseMpegFrame(p, f)) return false;
        if (count == 0) {
            first = f;
        } else if (f.version != first.version || f.layer != first.layer || f.rateIndex != first.rateIndex ||
                   f.mono != first.mono) {
            return false;
        }
        pos += f.bytes;
        ++count;
        // A frame running past the end of the stream fails the whole check.
        if (pos > end) return false;
    }
    return true;
}

// The first position in [from, from + search) where MPEG frames start, or -1.
int64_t findMpegFrames(AudioFile& file, int64_t from, int64_t search, int64_t end) {
    // A candidate needs 4 header bytes before end. For from = 0, search = 8192 and end = 100,
    // positions 0 to 96 are tried; the bound is inclusive.
    const int64_t last = std::min(from + search, end - 4);
    for (int64_t pos = from; pos <= last; ++pos) {
        // A byte-by-byte scan, but at() mostly answers from cached blocks, so reads happen a block
        // at a time.
        const unsigned char* p = file.at(pos, 2);
        if (p && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && mpegFramesAt(file, pos, end)) return pos;
    }
    return -1;
}

Content refuse(std::string why) {
    Content c;
    c.why = std::move(why);
    return c;
}

// Walks the chunks of a RIFF WAVE file up to its samples.
void readWavChunks(AudioFile& file, WavHeader& wav, std::string& damage) {
    // Chunks start after the 12-byte RIFF header.
    int64_t pos = 12;
    // At most 64 chunks are walked, so a file of endless tiny chunks stops.
    for (int guard = 0; guard < 64; ++guard) {
        const unsigned char* chunk = file.at(pos, 8);
        if (!chunk) break;
        const uint32_t size = le32(chunk + 4);
        const int64_t body = pos + 8;
        // Only the first format chunk counts.
        if (is(chunk, "fmt ") && !wav.hasFormat) {
            wav.hasFormat = true;
            wav.formatBytes = size;
            // Up to 40 bytes: enough to reach the extensible sub-format at byte 24.
            const unsigned char* f = size >= 16 ? file.at(body, std::min<uint32_t>(size, 40)) : nullptr;
            if (size < 16) {
                damage = "damaged WAV: a format chunk of " + std::to_string(size) + " bytes";
                return;
            }
            if (!f) {
                damage = "damaged WAV: the format chunk is cut short";
                return;
            }
            wav.codec = int(le16(f));
            wav.channels = int(le16(f + 2));
            wav.sampleRate = le32(f + 4);
            wav.bits = int(le16(f + 14));
            if (size >= 20) wav.samplesPerBlock = int(le16(f + 18));
            // For WAVE_FORMAT_EXTENSIBLE, the codec tag is the first two bytes of the sub-format.
            if (wav.codec == 0xFFFE && size >= 40) wav.codec = int(le16(f + 24)); // the sub-format
        } else if (is(chunk, "fact") && size >= 4) {
            if (const unsigned char* n = file.at(body, 4)) wav.factFrames = le32(n);
        } else if (is(chunk, "data")) {
            wav.dataOffset = body;
            // Clipped to what the file holds when the header states more than follows.
            wav.dataBytes = std::min<int64_t>(size, file.size() - body);
            // A data chunk before the format chunk does not stop the walk. Its stated size usually
            // carries pos past the file, at() then fails, and wavFormatFault reports no format
            // chunk.
            if (wav.hasFormat) return;
        }
        // Chunks are padded to an even size: a 7-byte body puts the next chunk at body + 8.
        pos = body + int64_t(size) + int64_t(size & 1);
    }
}

// What is wrong with a WAV file's stated format, or "".
std::string wavFormatFault(const WavHeader& wav) {
    if (!wav.hasFormat) return "damaged WAV: no format chunk";
    if (wav.channels < 1 || wav.channels > kMaxFileChannels)
        return "unplayable WAV format: " + std::to_string(wav.channels) + " channels";
    if (wav.sampleRate < kMinFileRate || wav.sampleRate > kMaxFileRate)
        return "unplayable WAV format: a sample rate of " + std::to_string(wav.sampleRate) + " Hz";
    // PCM, MS ADPCM, IEEE float, A-law, u-law, IMA ADPCM state their sample size (GSM and MPEG state 0).
    const int sized[] = {0x0001, 0x0002, 0x0003, 0x0006, 0x0007, 0x0011};
    // A bit depth of 0 is refused only for the codecs listed; GSM and MPEG pass.
    if (wav.bits == 0 && std::find(std::begin(sized), std::end(sized), wav.codec) != std::end(sized))
        return "unplayable WAV format: 0 bits per sample";
    if (wav.dataOffset < 0) return "damaged WAV: no data chunk";
    return {};
}

} // namespace

AudioFile::~AudioFile() {
    // A descriptor handed out by release() is no longer closed here.
    if (m_fd >= 0) ::close(m_fd);
}

bool AudioFile::open(const std::string& path, std::string& why) {
    // Only a regular file (links followed), opened without ever waiting on a FIFO or a device.
    m_fd = openRegularFile(QString::fromStdString(path), O_RDONLY);
    if (m_fd < 0) {
        const int err = errno;
        struct stat kind {};
        // kNotRegularFile marks the refusal; stat then names what the path is. If stat fails too,
        // the path changed between the two calls.
        if (err != kNotRegularFile)
            why = std::string("cannot open: ") + std::strerror(err);
        else if (::stat(path.c_str(), &kind) == 0)
            why = "not a regular file (" + kindOfFile(kind.st_mode) + ")";
        else
            why = "not a regular file (it changed while being opened)";
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        why = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    // The size comes from the opened descriptor, not from the path.
    m_size = st.st_size;
    if (m_size == 0) {
        why = "empty file";
        return false;
    }
    if (!load(m_head, 0) || m_head.bytes.empty()) {
        why = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// After this, the destructor leaves the descriptor open.
int AudioFile::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Fills a whole block with pread, retrying on EINTR and stopping early at end of file. On error
// the bytes are cleared, so at() never matches stale data.
bool AudioFile::load(Block& block, int64_t offset) {
    block.offset = offset;
    block.bytes.resize(kBlockBytes);
    size_t got = 0;
    while (got < kBlockBytes) {
        const ssize_t n =
            ::pread(m_fd, block.bytes.data() + got, kBlockBytes - got, off_t(offset) + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            block.bytes.clear();
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    block.bytes.resize(got);
    return true;
}

const unsigned char* AudioFile::at(int64_t offset, size_t n) {
    // A range past m_size, or larger than a block, is refused before any read.
    if (offset < 0 || n > kBlockBytes || offset + int64_t(n) > m_size) return nullptr;
    for (const Block* b : {&m_head, &m_other[0], &m_other[1]})
        if (offset >= b->offset && offset + int64_t(n) <= b->offset + int64_t(b->bytes.size()))
            return b->bytes.data() + (offset - b->offset);
    // New reads alternate between the two m_other slots, so the last two blocks read stay cached.
    // A pointer into m_other holds until that slot is read again, two loads later. For at(9000, 4)
    // with nothing cached beyond m_head (0 to 8191), a block is read at 9000.
    Block& block = m_other[m_next];
    m_next ^= 1;
    // The block starts at offset, so its data is the answer. Fewer than n bytes means the file
    // ended early.
    if (!load(block, offset) || block.bytes.size() < n) return nullptr;
    return block.bytes.data();
}

Content sniffContent(AudioFile& file) {
    const int64_t size = file.size();
    const unsigned char* h = file.at(0, 12);
    // Fewer than 12 bytes cannot hold any magic checked below.
    if (!h) return refuse("too short to be audio (" + std::to_string(size) + " bytes)");

    if (is(h, "RIFF") && is(h + 8, "WAVE")) {
        Content c;
        c.riffWave = true;
        std::string damage;
        readWavChunks(file, c.wav, damage);
        // Damage found while walking the chunks is reported before any fault in the format.
        c.why = damage.empty() ? wavFormatFault(c.wav) : damage;
        if (!c.why.empty()) return c;
        // 0x0050 and 0x0055 are the MPEG audio tags. Frames must start within the first 1024 bytes
        // of the data.
        if (c.wav.codec == 0x0050 || c.wav.codec == 0x0055) {
            // MPEG audio inside a WAV file (as Windows' codecs write it): the samples must be MPEG frames.
            const int64_t end = c.wav.dataOffset + c.wav.dataBytes;
            const int64_t first = findMpegFrames(file, c.wav.dataOffset, 1024, end);
            if (first < 0) return refuse("damaged WAV: its MPEG samples are not MPEG audio");
            c.kind = Content::Mpeg;
            c.mpegBegin = first;
            c.mpegEnd = end;
            return c;
        }
        c.kind = Content::Sndfile;
        return c;
    }
    if (sndfileMagic(h)) {
        Content c;
        c.kind = Content::Sndfile;
        return c;
    }

    // MPEG audio: an ID3v2 tag and MPEG frames after it, or MPEG frames near the start.
    int64_t from = 0;
    if (std::memcmp(h, "ID3", 3) == 0) {
        // An ID3v2 header: major version 2 to 4, a revision other than 0xFF, and four size bytes
        // of 7 bits each.
        const bool valid = h[3] >= 2 && h[3] <= 4 && h[4] != 0xFF && (h[6] | h[7] | h[8] | h[9]) < 0x80;
        if (!valid) return refuse("damaged ID3 tag at the start");
        // The size is stored 7 bits a byte: the bytes 00 00 02 01 give 2 << 7 | 1 = 257, so from =
        // 267.
        from = 10 + (int64_t(h[6]) << 21 | int64_t(h[7]) << 14 | int64_t(h[8]) << 7 | int64_t(h[9]));
        if (h[3] == 4 && (h[5] & 0x10)) from += 10; // a footer
        const unsigned char* after = file.at(from, 12);
        // A libsndfile container behind an ID3 tag still goes to libsndfile.
        if (after && sndfileMagic(after)) {
            Content c;
            c.kind = Content::Sndfile;
            return c;
        }
    }
    if (from >= size) return refuse("an ID3 tag and nothing after it");
    // Frames must begin within one block's length of the tag's end, or of the start of the file.
    if (findMpegFrames(file, from, int64_t(AudioFile::kBlockBytes), size) < 0)
        return refuse(from > 0 ? "an ID3 tag but no MPEG audio after it" : "not a known audio format");
    Content c;
    c.kind = Content::Mpeg;
    c.mpegBegin = 0; // libmpg123 reads the tag itself
    c.mpegEnd = size;
    return c;
}

} // namespace veltra::audio
