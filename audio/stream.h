// The loader-side pipeline of a player: decoder -> stereo -> libsoxr (HQ) to 44100 Hz -> optional pitch
// shifter -> 44.1 kHz stereo float frames.
// Thread: the player's loader thread only (or one thread at a time).
#pragma once

#include "audio/decoder.h"

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;
namespace soundtouch {
class SoundTouch;
}

namespace veltra::audio {

class Pitch;

class DecodeStream {
  public:
    DecodeStream();
    ~DecodeStream();
    DecodeStream(const DecodeStream&) = delete;
    DecodeStream& operator=(const DecodeStream&) = delete;

    // Starts reading decoder (not owned; may be nullptr) at frame startFrame of 44.1 kHz output.
    void restart(Decoder* decoder, int64_t startFrame, const Pitch* pitch);
    // Fills up to frames stereo frames into out; fewer only at the end of the stream.
    int produce(float* out, int frames);
    bool atEnd() const { return m_end && m_stageRead >= m_stage.size(); }

  private:
    bool refill();
    void appendStereo(const float* in, int64_t frames, int channels);
    void pushThroughPitch(const float* stereo, int64_t frames, bool flush);

    Decoder* m_decoder = nullptr;
    const Pitch* m_pitch = nullptr;
    soxr* m_soxr = nullptr;
    int m_soxrRate = 0;
    bool m_resampling = false; // this file goes through m_soxr
    std::unique_ptr<soundtouch::SoundTouch> m_touch;
    int m_touchPosition = 0;
    bool m_touchUsed = false;
    bool m_end = true;
    std::vector<float> m_decoded;   // file frames, file channels
    std::vector<float> m_stereo;    // file frames, stereo
    std::vector<float> m_resampled; // 44.1 kHz stereo
    std::vector<float> m_stage;     // ready output, stereo
    size_t m_stageRead = 0;         // in floats
};

} // namespace veltra::audio
