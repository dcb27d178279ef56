// Cue editing and the preview's transport rules: the twelve cue buttons with their steps and the
// run-past-end flag, Play, Stop, a click into the position bar, the 50 ms timer that stops the preview at
// the end cue and moves the progress bar, and the position bar's pixels. Every change of a cue is handed
// to `store` at once (the window writes it to the library row).
// Thread: GUI thread.
#pragma once

#include <QString>
#include <functional>

namespace veltra::rec {

// The preview player as the cue editor drives it (the real one: audio::PreviewPlayer).
class PreviewTransport {
  public:
    virtual ~PreviewTransport() = default;
    virtual bool play() = 0; // from the present position; false when the player fails
    virtual void stop() = 0; // the position stays
    virtual bool isPlaying() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual void setPositionMs(qint64 ms) = 0;
};

// The position bar: 212 pixels wide from 7; markers on a 208-pixel scale (7...215).
inline constexpr int kBarLeft = 7;
inline constexpr int kBarClickWidth = 212;

class CueEditor {
  public:
    using Store = std::function<void(qint32 start, qint32 end)>;
    CueEditor(PreviewTransport& player, Store store);

    // A track is selected (ButtonCondition): the working cues and the file's length; the run-past-end
    // flag is set (the cue buttons are enabled).
    void load(qint32 start, qint32 end, qint64 lengthMs);
    qint32 start() const { return m_start; }
    qint32 end() const { return m_end; }
    qint64 lengthMs() const { return m_length; }
    bool runPastEnd() const { return m_runPastEnd; }
    int step() const { return m_step; }
    void setStep(int ms) { m_step = ms; }

    // A cue button by its tag (0...11, the table of cue buttons). The step buttons (0...3) set the step.
    // A cue it moves stays within the file (0...L) and End never comes before Start: a step or a
    // real-time press that would pass 0, L or the other cue stops there. Returns false when the player
    // failed to start.
    bool press(int tag);
    // Play: from Start, stopping at End. False when the player fails ("Bad audio track!").
    bool play();
    void stop();
    // A click released at x pixels within the bar (or the progress bar, x counted from the bar's left).
    bool clickBar(int x);
    // The 50 ms timer: stops the preview at End unless it may run past; true when it stopped it.
    bool tick();

    int startMarker() const; // pixels within the bar's area
    int endMarker() const;
    int progressWidth() const; // from the start marker to the play position; 0 when not playing
    qint64 positionMs() const { return m_player.positionMs(); }

  private:
    void hold(); // the cues within 0...L and End not before Start
    void storeCues();
    bool playFrom(qint64 ms);

    PreviewTransport& m_player;
    Store m_store;
    qint32 m_start = 0, m_end = 0;
    qint64 m_length = 0;
    int m_step = 100;
    bool m_runPastEnd = false;
};

// The counter's texts for a position: minutes within the hour, seconds, tenths ("MM:SS.t").
QString counterText(qint64 ms);
// A level bar's percentage: the preview's peak (0...255) x 100 / 255; the input meter's 16-bit peak x 100
// / 32768.
inline int outputPercent(int peak255) {
    return peak255 * 100 / 255;
}
inline int inputPercent(int peak16) {
    return peak16 * 100 / 32768;
}
// The waiting dialog's rule: a signal is there when the sensitivity is less than twice the left bar's
// percentage.
inline bool signalDetected(int sensitivity, int leftPercent) {
    return sensitivity < 2 * leftPercent;
}

} // namespace veltra::rec
