// Recording: the capture stream from the sound server.
#include "audio/audioformat.h"
#include "audio/capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <thread>
#include <vector>

namespace veltra::audio {

// ---------------------------------------------------------------------------------------------------------
// The capture stream.

class PulseInput::Impl {
  public:
    // An empty server string makes open connect to the default server.
    Impl(InputSink& sink, const QString& server) : m_sink(sink), m_server(server.toStdString()) {}

    InputSink& m_sink;
    std::string m_server;
    // The loop, context and stream exist only between a successful step of open and close; close
    // frees all three.
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;

    std::mutex m_mutex; // with m_changed: open's waits for the server's answers
    std::condition_variable m_changed;
    // Filled by onSource on the server thread, then sorted and read by open after m_listed is set
    // under m_mutex.
    std::vector<std::pair<uint32_t, std::string>> m_sources; // capture sources, while resolving a number
    bool m_listed = false;
    // Set only once the stream is ready, so a stream that dies during open is reported through
    // open's error, not through hasFailed.
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_failed{false};
    QString m_error;
    QString m_sourceName;

    // A frame split between two fragments (the server keeps frames whole; this is only a guard).
    std::array<uint8_t, kBytesPerFrame> m_carry{};
    // Bytes of an incomplete frame waiting in m_carry, from 0 up to one less than a frame.
    size_t m_carried = 0;

    // Notifying under the mutex keeps a waiter from missing the wake-up between testing its
    // predicate and starting to wait.
    void notify() {
        std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }
    // Returns the predicate's value; false means the deadline passed before it became true.
    template <class Pred> bool waitUntil(std::chrono::steady_clock::time_point deadline, Pred pred) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_until(lock, deadline, pred);
    }
    void deliver(const uint8_t* data, size_t bytes);
    void deliverSilence(size_t bytes);

    // Only wakes open, which reads the context state itself.
    static void onContext(pa_context*, void* self) { static_cast<Impl*>(self)->notify(); }
    static void onStream(pa_stream* s, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && impl->m_open.load())
            impl->m_failed.store(true);
        impl->notify();
    }
    // Called once per source, then once more with eol set at the end of the list; monitors of
    // outputs are skipped.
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
    // Drains every readable fragment in one callback; a failed peek or an empty fragment ends the
    // loop without a drop.
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        if (data)
            impl->deliver(static_cast<const uint8_t*>(data), bytes);
        else
            impl->deliverSilence(bytes); // a hole in the stream: keep the timeline
        // Each peeked fragment is dropped before the next peek.
        pa_stream_drop(s);
    }
}

// With 4-byte frames, a 10-byte fragment delivers 2 frames and carries 2 bytes; a following 6-byte
// fragment first completes the carried frame, then delivers 1 more frame and carries nothing.
void PulseInput::Impl::deliver(const uint8_t* data, size_t bytes) {
    if (m_carried > 0) {
        const size_t take = std::min(bytes, m_carry.size() - m_carried);
        std::memcpy(m_carry.data() + m_carried, data, take);
        m_carried += take;
        data += take;
        bytes -= take;
        // The fragment was too short to complete the carried frame; all of it is now in m_carry.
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
    // The leftover bytes, fewer than a frame, wait for the next fragment.
    m_carried = bytes - whole * kBytesPerFrame;
    std::memcpy(m_carry.data(), data + whole * kBytesPerFrame, m_carried);
}

// Sends the hole as zeros, at most 1024 frames per call; with 4-byte frames, 10000 bytes become
// 1024, 1024 and 452 frames. A remainder smaller than a frame is not sent.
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

// Every wait below shares one deadline, so all of open together waits at most timeoutMs; a
// negative timeout means no waiting.
bool PulseInput::open(const QString& device, int timeoutMs) {
    close();
    Impl& d = *m_impl;
    d.m_failed = false;
    d.m_error.clear();
    d.m_carried = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // close leaves m_error alone, so errorString still explains the failure after fail returns.
    auto fail = [&](const QString& why) {
        d.m_error = why;
        close();
        return false;
    };

    d.m_loop = pa_threaded_mainloop_new();
    if (!d.m_loop) return fail(QStringLiteral("Cannot start the sound server connection"));
    pa_threaded_mainloop_set_name(d.m_loop, "veltra-input");
    // The context is created and connected under the loop lock, before the loop thread starts
    // running callbacks.
    pa_threaded_mainloop_lock(d.m_loop);
    d.m_context = pa_context_new(pa_threaded_mainloop_get_api(d.m_loop), "VELTRA recording");
    if (d.m_context) {
        pa_context_set_state_callback(d.m_context, &Impl::onContext, &d);
        // NOAUTOSPAWN: a server that is not already running is not started.
        pa_context_connect(d.m_context, d.m_server.empty() ? nullptr : d.m_server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }
    pa_threaded_mainloop_unlock(d.m_loop);
    if (!d.m_context || pa_threaded_mainloop_start(d.m_loop) < 0)
        return fail(QStringLiteral("Cannot start the sound server connection"));

    // Waiting ends on READY or on any state from which the context cannot become ready.
    auto contextSettled = [&] {
        const pa_context_state_t st = pa_context_get_state(d.m_context);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    };
    if (!d.waitUntil(deadline, contextSettled) || pa_context_get_state(d.m_context) != PA_CONTEXT_READY)
        return fail(QStringLiteral("The sound server does not answer"));

    // A number chooses the n-th capture source in the server's order.
    std::string source = device.toStdString();
    bool isNumber = false;
    // Only a device string that parses as an integer is treated as a number; anything else is a
    // source name.
    const int number = device.toInt(&isNumber);
    if (isNumber) {
        d.m_sources.clear();
        d.m_listed = false;
        pa_threaded_mainloop_lock(d.m_loop);
        pa_operation* op = pa_context_get_source_info_list(d.m_context, &Impl::onSource, &d);
        if (op) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(d.m_loop);
        // A null operation or a list that does not end before the deadline both count as no
        // answer.
        if (!op || !d.waitUntil(deadline, [&] { return d.m_listed; }))
            return fail(QStringLiteral("The sound server does not answer"));
        // Sorting the pairs by index puts the sources in the server's order before indexing by
        // number.
        std::sort(d.m_sources.begin(), d.m_sources.end());
        if (number < 0 || number >= static_cast<int>(d.m_sources.size()))
            return fail(QStringLiteral("There is no input device %1").arg(number));
        source = d.m_sources[static_cast<size_t>(number)].second;
    }

    const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(kSampleRate),
                                static_cast<uint8_t>(kChannels)};
    pa_buffer_attr attr{};
    // The value -1 lets the server choose this attribute.
    attr.maxlength = static_cast<uint32_t>(-1);
    // Asks for fragments of a fiftieth of a second.
    attr.fragsize = static_cast<uint32_t>(kBytesPerSecond / 50); // 20 ms
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    pa_threaded_mainloop_lock(d.m_loop);
    d.m_stream = pa_stream_new(d.m_context, "VELTRA recording", &format, nullptr);
    int rc = -1;
    if (d.m_stream) {
        pa_stream_set_state_callback(d.m_stream, &Impl::onStream, &d);
        pa_stream_set_read_callback(d.m_stream, &Impl::onRead, &d);
        // An empty source records from the server's default source.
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
    // The device name is read under the loop lock because the server thread may be updating the
    // stream.
    pa_threaded_mainloop_lock(d.m_loop);
    const char* name = pa_stream_get_device_name(d.m_stream);
    d.m_sourceName = QString::fromUtf8(name ? name : "");
    d.m_open = true;
    pa_threaded_mainloop_unlock(d.m_loop);
    return true;
}

// m_open is cleared first, and the callbacks are removed before the disconnect, so no callback
// reaches Impl after close; repeated calls return early once m_loop is null.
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

} // namespace veltra::audio
