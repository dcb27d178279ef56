// An audio file player: one file, played from its start position to its end position (milliseconds from
// the file's beginning), with volume (16384 neutral) and fade-out. Decoding, resampling to 44.1 kHz stereo
// and pitch shifting run ahead on the player's own loader thread into a lock-free chunk ring; the audio
// thread only mixes what is ready.
//
// Threads:
//  - control thread (the GUI/engine thread, one at a time): everything not marked otherwise;
//  - audio thread: mix(), prepare() (the thread that drives the output; wait-free except prepare(), which
//    only the virtual-time output calls and which may wait for the loader).
#pragma once

#include "audio/chunkring.h"
#include "audio/decoder.h"
#include "audio/rendersource.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace veltra::audio {

class DecodeStream;
class Pitch;

class Player : public RenderSource {
  public:
    // aheadChunks: how far the loader decodes ahead, in chunks of 1024 frames (at most 64).
    explicit Player(int aheadChunks = 64);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Control thread. Stops playback and opens path; afterwards endPos() is the length, 0 when the file is
    // unusable (missing, empty, truncated, corrupt). Returns whether the file is usable.
    bool setFileName(const std::string& path);
    const std::string& fileName() const { return m_fileName; }
    // Why the file set last is unusable, for the log ("" when it is usable or none is set).
    const std::string& lastError() const { return m_error; }
    const FileInfo& info() const { return m_info; }
    int64_t lengthMs() const { return m_lengthMs; }

    void setStartPos(int64_t ms); // clamped to 0...length
    int64_t startPos() const { return m_startMs; }
    void setEndPos(int64_t ms); // clamped to 0...length; takes effect while playing
    int64_t endPos() const { return m_endMs; }
    int64_t position() const; // ms; the last position once stopped
    // Starts from the start position (to the sample) towards the end position. False when unusable.
    bool play();
    void stop(); // at once; the position stays
    bool isPlaying() const;
    // Fades from the present position to silence over ms or what is left to play, whichever is shorter;
    // the player stops at the end of the fade. Nothing when not playing. A fade of 0 ms (or less) is a
    // cut: the sound is gone within kCutFrames.
    void fadeOut(int64_t ms);
    static constexpr int64_t kCutFrames = 220; // 5 ms at 44.1 kHz
    void setVolume(int volume); // 0...65535, 16384 neutral
    int volume() const { return m_volume.load(std::memory_order_relaxed); }
    // The item's own gain (its loudness brought to the station's target), in dB, on top of the volume and
    // the fades. Taken by the next play() and held for that whole play, so the item starts at its level
    // and never changes level while it sounds. 0 dB: the file as it is.
    void setItemGain(double dB);
    double itemGain() const { return m_itemGainDb; }
    void unload();                                // closes the file: length and end become 0
    void setLooping(bool loop) { m_loop = loop; } // played again from the start position when it ends
    bool looping() const { return m_loop; }
    // The pitch shifter this player's audio goes through (nullptr: none). Before play().
    void setPitch(const Pitch* pitch);
    // Times the audio thread found no decoded audio while playing.
    uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }

    // Audio thread: adds up to frames of this player's audio to out (stereo, interleaved). out may be
    // nullptr: the audio is consumed without being heard.
    void mix(float* out, int frames) noexcept;
    // RenderSource: out := this player's audio alone.
    void render(float* out, int frames) noexcept override;
    // Audio thread of the virtual-time output: waits until the loader has the next frames ready (or the
    // stream ends), so that rendering in virtual time is exactly reproducible.
    void prepare(int frames) override;

    // Control thread, while stopped. A dry player never decodes: it only counts time through skip()
    // (a rehearsal without a sound file). Lengths still come from the file.
    void setDry(bool dry) { m_dry = dry; }
    bool dry() const { return m_dry; }
    // Audio thread: lets frames pass (see RenderSource::skip); for a dry player.
    void skip(int frames) noexcept override;

    // Control thread, for the loop mode: restarts a finished looping player. Called by its owner's timer.
    void serviceLoop();

  private:
    void loaderMain();
    void requestSession(uint32_t session, int64_t startFrame);
    void finish(uint32_t session) noexcept;
    // Audio thread: takes a fade the control thread asked for; starts it at the present position.
    void pickUpFade(uint32_t session) noexcept;
    void startPendingFade(int64_t position, int64_t end) noexcept;

    // Control-thread state.
    std::string m_fileName;
    std::string m_error;
    FileInfo m_info;
    int64_t m_lengthMs = 0, m_startMs = 0, m_endMs = 0;
    uint32_t m_nextSession = 0;
    uint32_t m_lastSession = 0; // the session last started (position() while the audio thread lags)
    int64_t m_sessionStartMs = 0;
    bool m_loop = false;
    bool m_dry = false;
    double m_itemGainDb = 0;

    // Control -> audio. Contract: play() writes m_endFrame, m_volume and m_playGain (relaxed; lone values)
    // and then m_playSession (release); the audio thread acquires m_playSession first. fadeOut() writes
    // m_fadeFrames and m_fadeSession (relaxed), then m_fadeSeq (release); the audio thread acquires
    // m_fadeSeq.
    std::atomic<uint32_t> m_playSession{0}; // 0 = stopped
    std::atomic<int64_t> m_endFrame{0};
    std::atomic<int> m_volume{16384};
    std::atomic<float> m_playGain{1.0f}; // the item's gain of the session play() starts (linear)
    std::atomic<uint32_t> m_fadeSeq{0};
    std::atomic<uint32_t> m_fadeSession{0};
    std::atomic<int64_t> m_fadeFrames{0};

    // Audio -> control. Contract: the audio thread writes m_positionFrame (relaxed), then m_ackSession
    // (release); the control thread acquires m_ackSession, then reads m_positionFrame. m_doneSession
    // (release/acquire) names the last session that ended by itself (end reached, fade done).
    std::atomic<int64_t> m_positionFrame{0};
    std::atomic<uint32_t> m_ackSession{0};
    std::atomic<uint32_t> m_doneSession{0};
    std::atomic<uint64_t> m_underruns{0};

    // Audio-thread state.
    uint32_t m_curSession = 0;
    bool m_started = false, m_finished = false;
    int m_offset = 0; // frames consumed of the front chunk
    uint32_t m_fadeSeen = 0;
    int64_t m_fadeTotal = 0, m_fadeLeft = 0, m_fadePending = 0;
    float m_gain = 1.0f;     // volume times the item's gain at the end of the last block
    float m_itemGain = 1.0f; // the item's gain of the present session
    // Dry playing: the start frame of the session (written by play() before m_playSession, release) and
    // the audio thread's position.
    std::atomic<int64_t> m_dryStart{0};
    int64_t m_dryPosition = 0;

    ChunkRing m_ring;
    const int m_ahead;

    // Loader. m_mutex guards the request, the decoder and the stream (control thread and loader only).
    std::mutex m_mutex;
    std::condition_variable m_wake; // control -> loader: new request or quit
    std::mutex m_readyMutex;        // pairs with m_produced only
    // prepare() -> loader: how many queued chunks are worth a wake-up (relaxed: a hint; the wait has a
    // timeout).
    std::atomic<int> m_wantQueued{0};
    std::condition_variable m_produced; // loader -> prepare(): a chunk was published
    std::unique_ptr<Decoder> m_decoder;
    std::unique_ptr<DecodeStream> m_stream;
    const Pitch* m_pitch = nullptr;
    uint32_t m_requestSession = 0;
    int64_t m_requestStart = 0;
    uint32_t m_loadedSession = 0;
    int64_t m_nextFrame = 0;
    bool m_streamEnded = false;
    bool m_quit = false;
    std::thread m_loader;
};

} // namespace veltra::audio
