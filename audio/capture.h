// Recording from the sound card's input: a capture stream from a sound-server source, a WAVE file that
// stays readable however the program ends, and the recorder that joins the two.
//
// Input: the sound server's capture sources through libpulse, the same sources the live-input mixer lists.
// A device is chosen by name, by number (the n-th capture source in the server's order, monitors of
// outputs excluded), or left empty for the server's default source. The server converts whatever the source
// delivers to 44100 Hz, 16-bit, stereo.
//
// File: RIFF WAVE, PCM, 44100 Hz, 16 bits, 2 channels, with a reserved "JUNK" chunk before "fmt ". While
// recording, the data is flushed to disk and then the RIFF and data sizes are rewritten about once a
// second, so after a crash or power loss the file is complete up to its last second. When the file grows
// past 4 GB the header becomes RF64 in place (the JUNK chunk turns into "ds64" with 64-bit sizes), so a
// recording has no length limit; readers that know RF64 (libsndfile among them) read it whole.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

namespace veltra::audio {

// Receives captured frames (interleaved 16-bit stereo) on the input's server thread, in the server's
// order. An implementation must be wait-free: no locks, allocation, logging or file I/O.
class InputSink {
  public:
    virtual ~InputSink() = default;
    virtual void onInput(const int16_t* samples, int64_t frames) = 0;
};

// One capture stream. Threads: open, close and the queries from one controlling thread (or any, for the
// queries); open waits for the server at most timeoutMs; the sink is called on the stream's own thread.
class PulseInput {
  public:
    PulseInput(InputSink& sink, const QString& server = {});
    ~PulseInput();
    PulseInput(const PulseInput&) = delete;
    PulseInput& operator=(const PulseInput&) = delete;

    bool open(const QString& device = {}, int timeoutMs = 3000);
    void close();
    bool isOpen() const;
    // The stream ended on its own (server gone, source removed) after a successful open.
    bool hasFailed() const;
    QString errorString() const;
    // The source actually recorded from (its server name), once open.
    QString sourceName() const;

    class Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

// The growing WAVE file. Threads: one writer thread at a time.
class WavFileWriter {
  public:
    static constexpr uint64_t kRiffLimit = 0xFFFFFFFFull;
    static constexpr int kHeaderBytes = 80;

    // riffLimit: the largest RIFF size written as plain RIFF (smaller values only to exercise RF64).
    explicit WavFileWriter(uint64_t riffLimit = kRiffLimit) : m_riffLimit(riffLimit) {}
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates (or empties) the file and writes a header for no data.
    bool open(const QString& path);
    bool write(const int16_t* samples, int64_t frames);
    // Flushes the data to disk, then rewrites the sizes in the header.
    bool commit();
    // Commits and closes; the file is complete.
    bool close();
    bool isOpen() const { return m_fd >= 0; }
    int64_t frames() const { return static_cast<int64_t>(m_dataBytes / 4); }
    bool isRf64() const { return m_rf64; }
    QString errorString() const { return m_error; }

  private:
    bool fail(const QString& what);
    int m_fd = -1;
    uint64_t m_riffLimit;
    uint64_t m_dataBytes = 0;
    bool m_rf64 = false;
    QString m_path;
    QString m_error;
};

// The recorder: captures a device into a WAVE file. The input thread only copies frames into a ring; a
// thread of the recorder's own writes them to the file. Threads: start and stop from one controlling thread
// (the window's); the queries from any thread.
class Capture {
  public:
    explicit Capture(const QString& server = {});
    ~Capture(); // stops a recording and completes its file
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Opens device, then creates path (emptying an existing file) and starts recording into it. False, with
    // errorString(), when the device cannot be opened (path is then not touched) or the file cannot be
    // created; then nothing records.
    bool start(const QString& path, const QString& device = {});
    // Stops and completes the file. Returns false when a write failed (errorString() says which).
    bool stop();
    bool isRecording() const;
    // The recording's length so far in milliseconds (frames taken from the input).
    int64_t positionMs() const;
    // Frames lost because the disk fell behind by more than the ring holds (about 45 s).
    int64_t lostFrames() const;
    // The input stopped on its own (server gone) or the disk refused a write; the file holds what came.
    bool hasFailed() const;
    QString errorString() const;

    class Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace veltra::audio
