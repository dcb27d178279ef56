#include "audio/serveroutput.h"

#include <QElapsedTimer>
#include <algorithm>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <string>
#include <unistd.h>

namespace veltra::audio {

namespace {

// One question to the server on a private main loop: connect, ask the server's default sink, then that
// sink's description.
struct Query {
    pa_context* context = nullptr;
    std::string sink;
    QString answer;
    bool done = false;

    static void onState(pa_context* c, void* self) {
        auto* q = static_cast<Query*>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            if (pa_operation* op = pa_context_get_server_info(c, &Query::onServer, q))
                pa_operation_unref(op);
            else
                q->done = true;
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            q->done = true;
            break;
        default:
            break;
        }
    }
    static void onServer(pa_context* c, const pa_server_info* info, void* self) {
        auto* q = static_cast<Query*>(self);
        if (!info || !info->default_sink_name) {
            q->done = true;
            return;
        }
        q->sink = info->default_sink_name;
        if (pa_operation* op = pa_context_get_sink_info_by_name(c, q->sink.c_str(), &Query::onSink, q))
            pa_operation_unref(op);
        else
            q->done = true;
    }
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* q = static_cast<Query*>(self);
        if (eol == 0 && info) {
            q->answer =
                QString::fromUtf8(info->description && *info->description ? info->description : info->name);
            return;
        }
        q->done = true;
    }
};

// Runs a query (onState, done) on a private main loop until it is done or the time is up; false when
// the time ran out or the server could not be reached.
template <typename Q> bool runQuery(Q& q, int timeoutMs, const QString& server, const char* name) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    q.context = pa_context_new(pa_mainloop_get_api(loop), name);
    const QByteArray address = server.toUtf8();
    if (q.context) {
        pa_context_set_state_callback(q.context, &Q::onState, &q);
        if (pa_context_connect(q.context, address.isEmpty() ? nullptr : address.constData(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            q.done = true;
        QElapsedTimer clock;
        clock.start();
        // Each round waits at most the time left, so a server that never answers costs `timeoutMs`.
        while (!q.done) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0) break;
            if (pa_mainloop_prepare(loop, int(left) * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_set_state_callback(q.context, nullptr, nullptr);
        pa_context_disconnect(q.context);
        pa_context_unref(q.context);
    }
    pa_mainloop_free(loop);
    return q.done;
}

// The playback streams of this process: the longest of their latencies (what the stream holds at the
// server plus what the output device holds).
struct LatencyQuery {
    pa_context* context = nullptr;
    std::string pid = std::to_string(getpid());
    double answer = -1;
    bool done = false;

    static void onState(pa_context* c, void* self) {
        auto* q = static_cast<LatencyQuery*>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            if (pa_operation* op = pa_context_get_sink_input_info_list(c, &LatencyQuery::onInput, q))
                pa_operation_unref(op);
            else
                q->done = true;
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            q->done = true;
            break;
        default:
            break;
        }
    }
    static void onInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
        auto* q = static_cast<LatencyQuery*>(self);
        if (eol != 0 || !info) {
            q->done = true;
            return;
        }
        const char* owner = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (owner && q->pid == owner)
            q->answer = std::max(q->answer, double(info->buffer_usec + info->sink_usec) / 1e6);
    }
};

} // namespace

QString serverDefaultOutputName(int timeoutMs, const QString& server) {
    Query q;
    return runQuery(q, timeoutMs, server, "VELTRA device list") ? q.answer : QString();
}

double serverStreamLatency(int timeoutMs, const QString& server) {
    LatencyQuery q;
    return runQuery(q, timeoutMs, server, "VELTRA latency") ? q.answer : -1;
}

} // namespace veltra::audio
