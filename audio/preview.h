// The recorder's preview player: one audio file on an output stream of its own (the device's default
// unless told), reporting length, position, sample rate and channels, a stop event, and the output peaks
// of each channel on a 0...255 scale; looping for the repeat mode.
// Threads: every method and the stopped() signal on the thread that owns the object (the GUI thread); the
// output's audio thread runs render().
#pragma once

#include "audio/output.h"
#include "audio/player.h"
#include "audio/rendersource.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>

namespace veltra::audio {

class PreviewPlayer : public QObject, private RenderSource {
    Q_OBJECT
  public:
    // backend: nullptr for the sound card (PortAudio). buffers x bufferBytes: the output's buffering
    // (the cue editor uses 25 x 4096, the disk browser 20 x 4096).
    explicit PreviewPlayer(std::unique_ptr<OutputBackend> backend = nullptr, int buffers = 25,
                           int bufferBytes = 4096, QObject* parent = nullptr);
    ~PreviewPlayer() override;

    bool open(const QString& path); // false when the file cannot be played
    void close();
    bool isOpen() const { return m_player.lengthMs() > 0; }
    int64_t lengthMs() const { return m_player.lengthMs(); }
    int sampleRate() const { return m_player.info().sampleRate; }
    int channels() const { return m_player.info().channels; }
    QString formatDescription() const { return QString::fromStdString(m_player.info().description); }

    bool play(); // from the present position; false when it cannot play
    void stop(); // the position stays
    bool isPlaying() const { return m_player.isPlaying(); }
    int64_t positionMs() const;
    void setPositionMs(int64_t ms); // while playing, playing goes on from there
    void setLooping(bool loop) { m_loop = loop; }
    bool looping() const { return m_loop; }
    // The highest peak of each channel since the last call, 0...255.
    int peakLeft() { return m_peak[0].exchange(0, std::memory_order_relaxed); }
    int peakRight() { return m_peak[1].exchange(0, std::memory_order_relaxed); }

    WaveOutput& output() { return *m_output; }

  signals:
    void stopped(); // playing stopped: by stop(), at the end of the file, or when the device went away

  private:
    void render(float* out, int frames) noexcept override;
    void prepare(int frames) override { m_player.prepare(frames); }
    void watch();

    Player m_player;
    std::unique_ptr<WaveOutput> m_output;
    QTimer m_watch;
    bool m_playing = false; // as last seen by watch()
    bool m_loop = false;
    int64_t m_position = 0; // where the next play() starts
    // Audio -> GUI: the peaks since the last read (relaxed: lone values; a lost update only misses a peak).
    std::atomic<int> m_peak[2]{};
};

} // namespace veltra::audio
