#include "audio/capture.h"

#include "audio/audioformat.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace veltra::audio {

// ---------------------------------------------------------------------------------------------------------
// The capture stream.

class PulseInput::Impl {
  public:
    Impl(InputSink& sink, const QString& server) : m_sink(sink), m_server(server.toStdString()) {}

    InputSink& m_sink;
    std::string m_server;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;

    std::mutex m_mutex; // with m_changed: open's waits for the server's answers
    std::condition_variable m_changed;
    std::vector<std::pair<uint32_t, std::string>> m_sources; // capture sources, while resolving a number
    bool m_listed = false;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_failed{false};
    QString m_error;
    QString m_sourceName;

    // A frame split between two fragments (the server keeps frames whole; this is only a guard).
    std::array<uint8_t, kBytesPerFrame> m_carry{};
    size_t m_carried = 0;

    void notify() {
        std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }
    template <class Pred> bool waitUntil(std::chrono::steady_clock::time_point deadline, Pred pred) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_until(lock, deadline, pred);
    }
    void deliver(const uint8_t* data, size_t bytes);
    void deliverSilence(size_t bytes);

    static void onContext(pa_context*, void* self) { static_cast<Impl*>(self)->notify(); }
    static void onStream(pa_stream* s, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && impl->m_open.load())
            impl->m_failed.store(true);
        impl->notify();
    }
    static void onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (eol == 0 && info) {
            if (info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                impl->m_sources.emplace_back(info->index, info->name);
            return;
        }
        std::lock_guard lock(impl->m_mutex);
        impl->m_listed = true;
        impl->m_changed.notify_all();
    }
    static void onRead(pa_stream* s, size_t, void* self);
};

// Server thread: hands every readable fragment to the sink, whole frames only.
void PulseInput::Impl::onRead(pa_stream* s, size_t, void* self) {
    auto* impl = static_cast<Impl*>(self);
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        if (data)
            impl->deliver(static_cast<const uint8_t*>(data), bytes);
        else
            impl->deliverSilence(bytes); // a hole in the stream: keep the timeline
        pa_stream_drop(s);
    }
}

void PulseInput::Impl::deliver(const uint8_t* data, size_t bytes) {
    if (m_carried > 0) {
        const size_t take = std::min(bytes, m_carry.size() - m_carried);
        std::memcpy(m_carry.data() + m_carried, data, take);
        m_carried += take;
        data += take;
        bytes -= take;
        if (m_carried < m_carry.size()) return;
        int16_t frame[kChannels];
        std::memcpy(frame, m_carry.data(), sizeof frame);
        m_sink.onInput(frame, 1);
        m_carried = 0;
    }
    const size_t whole = bytes / kBytesPerFrame;
    if (whole > 0) {
        // Fragments start on frame boundaries, so the samples are aligned.
        m_sink.onInput(reinterpret_cast<const int16_t*>(data), static_cast<int64_t>(whole));
    }
    m_carried = bytes - whole * kBytesPerFrame;
    std::memcpy(m_carry.data(), data + whole * kBytesPerFrame, m_carried);
}

void PulseInput::Impl::deliverSilence(size_t bytes) {
    static const int16_t zeros[2 * 1024] = {};
    int64_t frames = static_cast<int64_t>(bytes / kBytesPerFrame);
    while (frames > 0) {
        const int64_t n = std::min<int64_t>(frames, 1024);
        m_sink.onInput(zeros, n);
        frames -= n;
    }
}

PulseInput::PulseInput(InputSink& sink, const QString& server)
    : m_impl(std::make_unique<Impl>(sink, server)) {}

PulseInput::~PulseInput() {
    close();
}

bool PulseInput::open(const QString& device, int timeoutMs) {
    close();
    Impl& d = *m_impl;
    d.m_failed = false;
    d.m_error.clear();
    d.m_carried = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto fail = [&](const QString& why) {
        d.m_error = why;
        close();
        return false;
    };

    d.m_loop = pa_threaded_mainloop_new();
    if (!d.m_loop) return fail(QStringLiteral("Cannot start the sound server connection"));
    pa_threaded_mainloop_set_name(d.m_loop, "veltra-input");
    pa_threaded_mainloop_lock(d.m_loop);
    d.m_context = pa_context_new(pa_threaded_mainloop_get_api(d.m_loop), "VELTRA recording");
    if (d.m_context) {
        pa_context_set_state_callback(d.m_context, &Impl::onContext, &d);
        pa_context_connect(d.m_context, d.m_server.empty() ? nullptr : d.m_server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }
    pa_threaded_mainloop_unlock(d.m_loop);
    if (!d.m_context || pa_threaded_mainloop_start(d.m_loop) < 0)
        return fail(QStringLiteral("Cannot start the sound server connection"));

    auto contextSettled = [&] {
        const pa_context_state_t st = pa_context_get_state(d.m_context);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    };
    if (!d.waitUntil(deadline, contextSettled) || pa_context_get_state(d.m_context) != PA_CONTEXT_READY)
        return fail(QStringLiteral("The sound server does not answer"));

    // A number chooses the n-th capture source in the server's order.
    std::string source = device.toStdString();
    bool isNumber = false;
    const int number = device.toInt(&isNumber);
    if (isNumber) {
        d.m_sources.clear();
        d.m_listed = false;
        pa_threaded_mainloop_lock(d.m_loop);
        pa_operation* op = pa_context_get_source_info_list(d.m_context, &Impl::onSource, &d);
        if (op) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(d.m_loop);
        if (!op || !d.waitUntil(deadline, [&] { return d.m_listed; }))
            return fail(QStringLiteral("The sound server does not answer"));
        std::sort(d.m_sources.begin(), d.m_sources.end());
        if (number < 0 || number >= static_cast<int>(d.m_sources.size()))
            return fail(QStringLiteral("There is no input device %1").arg(number));
        source = d.m_sources[static_cast<size_t>(number)].second;
    }

    const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(kSampleRate),
                                static_cast<uint8_t>(kChannels)};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kBytesPerSecond / 50); // 20 ms
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    pa_threaded_mainloop_lock(d.m_loop);
    d.m_stream = pa_stream_new(d.m_context, "VELTRA recording", &format, nullptr);
    int rc = -1;
    if (d.m_stream) {
        pa_stream_set_state_callback(d.m_stream, &Impl::onStream, &d);
        pa_stream_set_read_callback(d.m_stream, &Impl::onRead, &d);
        rc = pa_stream_connect_record(d.m_stream, source.empty() ? nullptr : source.c_str(), &attr,
                                      PA_STREAM_ADJUST_LATENCY);
    }
    pa_threaded_mainloop_unlock(d.m_loop);
    if (rc < 0) return fail(QStringLiteral("Cannot open the input device \"%1\"").arg(device));
    auto streamSettled = [&] {
        const pa_stream_state_t st = pa_stream_get_state(d.m_stream);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    };
    if (!d.waitUntil(deadline, streamSettled) || pa_stream_get_state(d.m_stream) != PA_STREAM_READY)
        return fail(QStringLiteral("Cannot open the input device \"%1\"").arg(device));
    pa_threaded_mainloop_lock(d.m_loop);
    const char* name = pa_stream_get_device_name(d.m_stream);
    d.m_sourceName = QString::fromUtf8(name ? name : "");
    d.m_open = true;
    pa_threaded_mainloop_unlock(d.m_loop);
    return true;
}

void PulseInput::close() {
    Impl& d = *m_impl;
    d.m_open = false;
    if (!d.m_loop) return;
    pa_threaded_mainloop_lock(d.m_loop);
    if (d.m_stream) {
        pa_stream_set_read_callback(d.m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(d.m_stream, nullptr, nullptr);
        pa_stream_disconnect(d.m_stream);
        pa_stream_unref(d.m_stream);
        d.m_stream = nullptr;
    }
    if (d.m_context) {
        pa_context_set_state_callback(d.m_context, nullptr, nullptr);
        pa_context_disconnect(d.m_context);
        pa_context_unref(d.m_context);
        d.m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(d.m_loop);
    pa_threaded_mainloop_stop(d.m_loop);
    pa_threaded_mainloop_free(d.m_loop);
    d.m_loop = nullptr;
}

bool PulseInput::isOpen() const {
    return m_impl->m_open.load();
}
bool PulseInput::hasFailed() const {
    return m_impl->m_failed.load();
}
QString PulseInput::errorString() const {
    return m_impl->m_error;
}
QString PulseInput::sourceName() const {
    return m_impl->m_sourceName;
}

// ---------------------------------------------------------------------------------------------------------
// The growing WAVE file. Header: RIFF/RF64 (12 bytes), JUNK/ds64 (8 + 28), fmt (8 + 16), data (8), then data.

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, WavFileWriter::kHeaderBytes> wavHeader(uint64_t dataBytes, bool rf64) {
    std::array<uint8_t, WavFileWriter::kHeaderBytes> h{};
    uint8_t* p = h.data();
    const uint64_t riffBytes = WavFileWriter::kHeaderBytes - 8 + dataBytes;
    std::memcpy(p, rf64 ? "RF64" : "RIFF", 4);
    put32(p + 4, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(riffBytes));
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, rf64 ? "ds64" : "JUNK", 4);
    put32(p + 16, 28);
    if (rf64) {
        put64(p + 20, riffBytes);
        put64(p + 28, dataBytes);
        put64(p + 36, dataBytes / kBytesPerFrame); // sample frames
        put32(p + 44, 0);                          // no table
    }
    std::memcpy(p + 48, "fmt ", 4);
    put32(p + 52, 16);
    p[56] = 1; // PCM
    p[58] = static_cast<uint8_t>(kChannels);
    put32(p + 60, static_cast<uint32_t>(kSampleRate));
    put32(p + 64, static_cast<uint32_t>(kBytesPerSecond));
    p[68] = static_cast<uint8_t>(kBytesPerFrame);
    p[70] = 16;
    std::memcpy(p + 72, "data", 4);
    put32(p + 76, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes));
    return h;
}

bool writeAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

WavFileWriter::~WavFileWriter() {
    close();
}

bool WavFileWriter::fail(const QString& what) {
    m_error = QStringLiteral("%1 \"%2\": %3").arg(what, m_path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool WavFileWriter::open(const QString& path) {
    close();
    m_path = path;
    m_error.clear();
    m_dataBytes = 0;
    m_rf64 = false;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) return fail(QStringLiteral("Cannot create"));
    const auto header = wavHeader(0, false);
    if (!writeAll(m_fd, header.data(), header.size()) || ::fsync(m_fd) != 0) {
        fail(QStringLiteral("Cannot write"));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Make the new name itself durable.
    const int dir =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool WavFileWriter::write(const int16_t* samples, int64_t frames) {
    if (m_fd < 0) return false;
    if (frames <= 0) return true;
    const size_t bytes = static_cast<size_t>(frames) * kBytesPerFrame;
    if (!writeAll(m_fd, reinterpret_cast<const uint8_t*>(samples), bytes))
        return fail(QStringLiteral("Cannot write"));
    m_dataBytes += bytes;
    return true;
}

bool WavFileWriter::commit() {
    if (m_fd < 0) return false;
    // Data first, then the sizes that cover it: the header never claims data that is not on disk.
    if (::fdatasync(m_fd) != 0) return fail(QStringLiteral("Cannot write"));
    if (!m_rf64 && kHeaderBytes - 8 + m_dataBytes > m_riffLimit) m_rf64 = true;
    const auto header = wavHeader(m_dataBytes, m_rf64);
    if (::pwrite(m_fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return fail(QStringLiteral("Cannot write"));
    return true;
}

bool WavFileWriter::close() {
    if (m_fd < 0) return true;
    bool ok = commit();
    if (::fsync(m_fd) != 0 && ok) ok = fail(QStringLiteral("Cannot write"));
    ::close(m_fd);
    m_fd = -1;
    return ok;
}

// ---------------------------------------------------------------------------------------------------------
// The recorder.

namespace {

// Single producer (the input's thread), single consumer (the writer thread), 16-bit samples.
// The producer publishes samples with a release store of m_written, the consumer frees space with a
// release store of m_read; each side reads the other's counter with acquire.
class SampleRing {
  public:
    explicit SampleRing(size_t capacityPow2) : m_samples(capacityPow2), m_mask(capacityPow2 - 1) {}
    void reset() { m_written.store(0), m_read.store(0); }
    // Producer: all or nothing.
    bool push(const int16_t* samples, size_t count) {
        const uint64_t w = m_written.load(std::memory_order_relaxed);
        const uint64_t r = m_read.load(std::memory_order_acquire);
        if (m_samples.size() - (w - r) < count) return false;
        const size_t at = static_cast<size_t>(w) & m_mask;
        const size_t first = std::min(count, m_samples.size() - at);
        std::memcpy(&m_samples[at], samples, first * sizeof(int16_t));
        std::memcpy(&m_samples[0], samples + first, (count - first) * sizeof(int16_t));
        m_written.store(w + count, std::memory_order_release);
        return true;
    }
    // Consumer: the contiguous run of readable samples, then release it.
    std::pair<const int16_t*, size_t> readable() const {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const uint64_t w = m_written.load(std::memory_order_acquire);
        const size_t at = static_cast<size_t>(r) & m_mask;
        return {&m_samples[at], std::min(static_cast<size_t>(w - r), m_samples.size() - at)};
    }
    void release(size_t count) {
        m_read.store(m_read.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

  private:
    std::vector<int16_t> m_samples;
    size_t m_mask;
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_read{0};
};

constexpr size_t kRingSamples = size_t{1} << 22; // about 47 s of stereo
constexpr auto kCommitEvery = std::chrono::seconds(1);

} // namespace

class Capture::Impl : public InputSink {
  public:
    explicit Impl(const QString& server) : m_input(*this, server), m_ring(kRingSamples) {}

    // Input thread, wait-free.
    void onInput(const int16_t* samples, int64_t frames) override {
        if (m_ring.push(samples, static_cast<size_t>(frames) * kChannels))
            m_frames.fetch_add(frames, std::memory_order_relaxed);
        else
            m_lost.fetch_add(frames, std::memory_order_relaxed);
    }

    void writerLoop();

    PulseInput m_input;
    SampleRing m_ring;
    WavFileWriter m_wav;
    std::thread m_writer;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_writeFailed{false};
    std::atomic<int64_t> m_frames{0};
    std::atomic<int64_t> m_lost{0};
    mutable std::mutex m_errorMutex;
    QString m_error;
    std::atomic<bool> m_recording{false};
};

// Writer thread: drains the ring into the file and commits about once a second; after stop, drains the
// rest and completes the file.
void Capture::Impl::writerLoop() {
    auto lastCommit = std::chrono::steady_clock::now();
    for (;;) {
        const bool stopping = !m_running.load(std::memory_order_acquire);
        for (auto [data, count] = m_ring.readable(); count > 0; std::tie(data, count) = m_ring.readable()) {
            if (!m_writeFailed.load() && !m_wav.write(data, static_cast<int64_t>(count / kChannels))) {
                std::lock_guard lock(m_errorMutex);
                m_error = m_wav.errorString();
                m_writeFailed = true;
            }
            m_ring.release(count);
        }
        if (stopping) break;
        if (std::chrono::steady_clock::now() - lastCommit >= kCommitEvery) {
            if (!m_writeFailed.load() && !m_wav.commit()) {
                std::lock_guard lock(m_errorMutex);
                m_error = m_wav.errorString();
                m_writeFailed = true;
            }
            lastCommit = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!m_wav.close() && !m_writeFailed.load()) {
        std::lock_guard lock(m_errorMutex);
        m_error = m_wav.errorString();
        m_writeFailed = true;
    }
}

Capture::Capture(const QString& server) : m_impl(std::make_unique<Impl>(server)) {}

Capture::~Capture() {
    stop();
}

bool Capture::start(const QString& path, const QString& device) {
    stop();
    Impl& d = *m_impl;
    d.m_ring.reset();
    d.m_frames = 0;
    d.m_lost = 0;
    d.m_writeFailed = false;
    {
        std::lock_guard lock(d.m_errorMutex);
        d.m_error.clear();
    }
    if (!d.m_wav.open(path)) {
        std::lock_guard lock(d.m_errorMutex);
        d.m_error = d.m_wav.errorString();
        return false;
    }
    d.m_running = true;
    d.m_writer = std::thread([&d] { d.writerLoop(); });
    if (!d.m_input.open(device)) {
        d.m_running = false;
        d.m_writer.join();
        QFile::remove(path); // nothing was recorded
        std::lock_guard lock(d.m_errorMutex);
        d.m_error = d.m_input.errorString();
        return false;
    }
    d.m_recording = true;
    return true;
}

bool Capture::stop() {
    Impl& d = *m_impl;
    if (!d.m_recording) return true;
    d.m_input.close(); // no more frames after this
    d.m_running.store(false, std::memory_order_release);
    d.m_writer.join();
    d.m_recording = false;
    return !d.m_writeFailed.load();
}

bool Capture::isRecording() const {
    return m_impl->m_recording;
}
int64_t Capture::positionMs() const {
    return framesToMs(m_impl->m_frames.load(std::memory_order_relaxed));
}
int64_t Capture::lostFrames() const {
    return m_impl->m_lost.load(std::memory_order_relaxed);
}
bool Capture::hasFailed() const {
    return m_impl->m_writeFailed.load() || m_impl->m_input.hasFailed();
}

QString Capture::errorString() const {
    std::lock_guard lock(m_impl->m_errorMutex);
    if (m_impl->m_error.isEmpty() && m_impl->m_input.hasFailed())
        return QStringLiteral("The input device stopped delivering sound");
    return m_impl->m_error;
}

} // namespace veltra::audio
