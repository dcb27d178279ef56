// Opening an audio file for decoding, and telling by its content what it is, cheaply and without ever
// blocking: only regular files are opened (after following symbolic links), with O_NONBLOCK so that a FIFO
// or device swapped in between the check and the open cannot block either; the content is read in a few
// blocks (the first one once), never byte by byte.
// Thread: any; an AudioFile belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltra::audio {

// The limits of a playable format: anything outside is a damaged header, refused at open.
constexpr int kMinFileRate = 1000;   // Hz
constexpr int kMaxFileRate = 384000; // Hz
constexpr int kMaxFileChannels = 32;

class AudioFile {
  public:
    AudioFile() = default;
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Opens path for reading and reads its first block; false with the reason in why when path is
    // missing, unreadable, not a regular file or empty.
    bool open(const std::string& path, std::string& why);
    int fd() const { return m_fd; }
    int64_t size() const { return m_size; }
    // Hands the descriptor over to the caller (who closes it); the AudioFile forgets it.
    int release();

    // n bytes (n <= kBlockBytes) at offset, from the blocks read so far or from one new block read
    // there; nullptr when the file ends before.
    const unsigned char* at(int64_t offset, size_t n);

    static constexpr size_t kBlockBytes = 8192;

  private:
    struct Block {
        int64_t offset = 0;
        std::vector<unsigned char> bytes;
    };
    bool load(Block& block, int64_t offset);

    int m_fd = -1;
    int64_t m_size = 0;
    Block m_head;     // the first block, read at open
    Block m_other[2]; // the last two other blocks read (a frame and the one after it)
    int m_next = 0;   // the one of m_other read next
};

// A RIFF WAVE file's format as its chunks state it.
struct WavHeader {
    bool hasFormat = false;
    uint32_t formatBytes = 0; // size of the "fmt " chunk
    int codec = 0;            // format tag (the sub-format's for WAVE_FORMAT_EXTENSIBLE)
    int channels = 0;
    int64_t sampleRate = 0;
    int bits = 0;
    int samplesPerBlock = 0; // block codecs (ADPCM)
    int64_t factFrames = -1; // the "fact" chunk's frame count, -1 without one
    int64_t dataOffset = -1; // the "data" chunk's samples
    int64_t dataBytes = 0;
};

// What a file holds, judged from its content.
struct Content {
    enum Kind {
        Unknown, // not audio we decode; why says what is wrong
        Sndfile, // a container libsndfile decodes (WAV, AIFF, FLAC, Ogg, ...)
        Mpeg,    // MPEG audio in bytes [mpegBegin, mpegEnd)
    };
    Kind kind = Unknown;
    std::string why;
    bool riffWave = false; // a little-endian RIFF WAVE file (then wav is filled in)
    WavHeader wav;
    int64_t mpegBegin = 0, mpegEnd = 0;
};

Content sniffContent(AudioFile& file);

} // namespace veltra::audio
