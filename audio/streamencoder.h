// The encoders of the internet stream: 44.1 kHz 16-bit stereo in, MP3 (LAME) or Ogg Vorbis (libvorbis in
// Ogg pages) out, at the stream's bitrate and sample rate (LAME converts the rate itself; for Vorbis
// libsoxr does it before the encoder).
// Thread: one thread at a time (the stream's own thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veltra::audio {

enum class StreamFormat { Mp3, Ogg };

struct EncoderParams {
    StreamFormat format = StreamFormat::Mp3;
    int bitrate = 128;      // kbit/s (MP3: constant; Ogg: the average the encoder aims at)
    int sampleRate = 44100; // of the stream
    float quality = -2.0f;  // Ogg only: -1...10 chooses variable-rate quality instead of the bitrate
    std::string title;      // Ogg only: the title in the stream's comment header (empty: none)
};

class StreamEncoder {
  public:
    virtual ~StreamEncoder() = default;
    // Appends the encoded bytes of frames of 44.1 kHz stereo audio to out.
    virtual void encode(const int16_t* samples, int frames, std::vector<uint8_t>& out) = 0;
    // Ends the stream: appends what the encoder still holds (and the Ogg end of stream).
    virtual void finish(std::vector<uint8_t>& out) = 0;
};

// Encodes a 44.1 kHz stereo WAVE file (a rehearsal's sound) as a stream would send it, into `out`: written
// to a temporary file beside it and renamed over it when complete, so a crash leaves no half file. False
// with the reason in error.
bool encodeWaveFile(const std::string& wav, const std::string& out, const EncoderParams& params,
                    std::string* error);

// Nullptr, with the reason in error, when the parameters are refused (bitrate or rate the codec does not
// take).
std::unique_ptr<StreamEncoder> makeStreamEncoder(const EncoderParams& params, std::string* error = nullptr);

} // namespace veltra::audio
