// The audio desk of the recorder window: what stands behind its record, stop, play, cue, position bar,
// processing, undo and compression-type buttons. It owns the preview player, the input level meter, the
// recorder (capture) and the 50 ms display timer, applies the cue editor's rules (recorder/core) and runs
// the processing pipeline (recorder/processing) on a worker thread behind a progress dialog; the window
// only shows what the desk tells it.
// Thread: GUI thread (the pipeline's worker calls back through queued calls).
#pragma once

#include "audio/capture.h"
#include "audio/levelmeter.h"
#include "audio/preview.h"
#include "recorder/core/cueeditor.h"
#include "recorder/processing/pipeline.h"
#include "recorder/processing/waveform.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

namespace veltra::rec {

class TRecordin;

// The preview player as the cue editor drives it.
class PlayerTransport final : public PreviewTransport {
  public:
    explicit PlayerTransport(audio::PreviewPlayer& player) : m_player(player) {}
    bool play() override { return m_player.play(); }
    void stop() override { m_player.stop(); }
    bool isPlaying() const override { return m_player.isPlaying(); }
    qint64 positionMs() const override { return m_player.positionMs(); }
    void setPositionMs(qint64 ms) override { m_player.setPositionMs(ms); }

  private:
    audio::PreviewPlayer& m_player;
};

class AudioDesk : public QObject {
    Q_OBJECT
  public:
    // The desk of a window: made on first use, a child of the window.
    static AudioDesk& of(TRecordin& window);
    explicit AudioDesk(TRecordin& window);
    ~AudioDesk() override;

    void trackLoaded(); // after ButtonCondition: the player follows the current track
    void record();
    void stop();
    void play();
    void cue(int tag);
    void barClick(int x);
    void process(int tag);
    void undo();
    void chooseCompression();
    void autoCue(); // applies the proposal of the loaded track

    // Runs the pipeline on the current track with its progress dialog.
    PipelineOutcome runProcessing(bool normalize, bool keepRange, bool compress);
    bool isRecording() const { return m_capture && m_capture->isRecording(); }
    audio::PreviewPlayer& player() { return *m_player; }
    const CueEditor& cues() const { return m_cues; }
    // The outcome of the last wait for a signal: true detected, false cancelled (at start: cancelled).
    bool lastWaitDetected() const { return m_signalDetected; }

  private:
    void tick();
    void resetDisplays();
    void storeCues(qint32 start, qint32 end);
    QString currentFile() const;
    void loadTrack(bool force);
    bool waitForSignal();
    void stopRecording(const QString& failure = {});
    bool setRowFilename(const QString& file); // edits and posts the row's Filename; false when refused

    TRecordin& m_window;
    std::unique_ptr<audio::PreviewPlayer> m_player;
    PlayerTransport m_transport;
    CueEditor m_cues;
    QTimer m_timer;
    std::unique_ptr<audio::LevelMeter> m_meter;
    std::unique_ptr<audio::Capture> m_capture;
    QString m_loaded;      // the file open in the player
    QString m_recordingTo;   // the track's file the recording is for
    QString m_recordingWork; // the working file the recording goes into until Stop
    std::optional<QString> m_namedFrom; // the row's file name before the recording named a new file
    bool m_signalDetected = false;
    bool m_busy = false; // a pipeline runs
    // The waveform of the loaded track, measured on a worker.
    struct Picture {
        std::vector<uint8_t> peaks;
        std::optional<CueProposal> proposal;
    };
    QFutureWatcher<Picture> m_wave;
    std::optional<CueProposal> m_proposal;
    std::shared_ptr<std::atomic<bool>> m_waveCancel;
    QString m_waveFile;
    void requestWaveform();
    int m_levelLeft = 0, m_levelRight = 0;
};

} // namespace veltra::rec
