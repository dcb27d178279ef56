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
    // Virtual-time output without listeners: lets frames of time pass as if they had been rendered,
    // without producing (or decoding) any audio. Positions, ends and fades move exactly as render() would
    // move them.
    virtual void skip(int frames) noexcept { (void)frames; }
};

} // namespace veltra::audio
