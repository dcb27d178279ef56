// Audio file decoding, recognised by content (never by the file's extension): WAV of every sub-format,
// FLAC and Ogg through libsndfile; MPEG audio through libmpg123 (exact length, sample-exact seek). MPEG
// audio is only ever taken for what it is (an ID3v2 tag or consecutive frame headers where the first
// frame sits), never as the last guess for a file nothing else reads.
// A decoder yields interleaved 32-bit float frames at the file's own rate and channel count.
// Thread: a decoder belongs to one thread at a time (the loader); openDecoder() and probeFile() may run on
// any thread. Nothing here is called from the audio callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace veltra::audio {

// What a file is. frames == 0 means the file is unusable (missing, empty, truncated, corrupt).
struct FileInfo {
    int64_t frames = 0;      // true length in frames at the file's own rate
    int sampleRate = 0;      // Hz
    int channels = 0;        // 1 mono, 2 stereo, ...
    bool mpeg = false;       // MPEG audio (layer I, II, III)
    std::string description; // "PCM 44100 Hz 16 bit stereo", "Mpeg", ...

    bool usable() const { return frames > 0 && sampleRate > 0 && channels > 0; }
    int64_t lengthMs() const;
};

class Decoder {
  public:
    virtual ~Decoder() = default;
    const FileInfo& info() const { return m_info; }
    // Moves to frame (clamped to 0...frames); false on error.
    virtual bool seek(int64_t frame) = 0;
    // Reads up to frames interleaved float frames into out; returns the frames read, 0 at the end or on
    // error. Never reads beyond info().frames.
    virtual int64_t read(float* out, int64_t frames) = 0;

  protected:
    FileInfo m_info;
};

// Opens path for decoding; nullptr when the file is missing or not a usable audio file (not a regular
// file, empty, an impossible format, damaged, no audio in its first frames), and then why (when given)
// says what is wrong, for the log. Cheap: a few block reads for a refused file, never a blocking open.
std::unique_ptr<Decoder> openDecoder(const std::string& path, std::string* why = nullptr);
// The info of path without keeping it open (frames == 0 when unusable; then why says why).
FileInfo probeFile(const std::string& path, std::string* why = nullptr);

} // namespace veltra::audio
