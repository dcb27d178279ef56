// What an output plays: a source of 44.1 kHz stereo float audio.
// Thread: render() and prepare() on the output's audio thread only.
#pragma once

namespace veltra::audio {

class RenderSource {
  public:
    virtual ~RenderSource() = default;
    // Writes exactly frames stereo frames to out (silence where nothing plays). Wait-free.
    virtual void render(float* out, int frames) noexcept = 0;
    // Called only by the virtual-time output before render(): may wait until the audio of the next frames
    // is decoded, so virtual-time output is reproducible. Real-time outputs never call it.
    virtual void prepare(int frames) { (void)frames; }
};

} // namespace veltra::audio
