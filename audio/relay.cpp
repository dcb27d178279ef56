/*
 * Keeps at most one marked module-loopback on the sound server, matching m_route, through a chain
 * of asynchronous requests. sync() lists the modules. onModuleInfo collects the marked loopbacks
 * into m_stale and unloads them. The answer to the last unload leads to afterCleanup(), which
 * loads the wanted loopback, and onLoaded records the outcome. m_pending holds the one request in
 * flight, and each new step cancels it first, so a route change or detach drops the old chain.
 * finish() stores the state and calls settled.
 */
#include "audio/relay.h"

#include <cstring>
#include <pulse/introspect.h>
#include <pulse/operation.h>

namespace veltra::audio {

namespace {
// Marks the loopbacks this program loads (a property of the loopback's playback stream).
constexpr const char* kMarker = "sink_input_properties=veltra.relay=1";
} // namespace

LoopbackRelay::LoopbackRelay(std::function<void()> settled) : m_settled(std::move(settled)) {}

LoopbackRelay::~LoopbackRelay() {
    cancelPending();
}

bool LoopbackRelay::isValidName(std::string_view name) {
    // Empty names and names over 255 characters are refused.
    if (name.empty() || name.size() > 255) return false;
    for (char ch : name) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '.' || ch == '-' || ch == '_';
        if (!ok) return false;
    }
    return true;
}

std::string LoopbackRelay::arguments(const Route& route) {
    // For example, {source "mic", sink "", latencyMs 0} gives "source=mic source_dont_move=true
    // latency_msec=1 sink_input_properties=veltra.relay=1". A latency of 0 or below is sent as 1.
    std::string args = "source=" + route.source;
    // With an empty sink, no sink argument is sent, so the server chooses.
    if (!route.sink.empty()) args += " sink=" + route.sink + " sink_dont_move=true";
    args +=
        " source_dont_move=true latency_msec=" + std::to_string(route.latencyMs > 0 ? route.latencyMs : 1);
    args += " ";
    args += kMarker;
    return args;
}

void LoopbackRelay::attach(pa_context* context) {
    cancelPending();
    m_context = context;
    if (m_route) sync();
}

void LoopbackRelay::detach() {
    cancelPending();
    m_context = nullptr;
    // With a route still wanted, losing the connection reports Failed; the route is kept for
    // attach().
    if (m_route) finish(State::Failed);
}

void LoopbackRelay::setRoute(std::optional<Route> route) {
    m_route = std::move(route);
    if (m_route &&
        (!isValidName(m_route->source) || (!m_route->sink.empty() && !isValidName(m_route->sink)))) {
        m_route.reset();
        finish(State::Failed);
        return;
    }
    if (!m_context) {
        // Without a connection, a wanted route counts as Failed and no route counts as Off.
        finish(m_route ? State::Failed : State::Off);
        return;
    }
    sync();
}

void LoopbackRelay::cancelPending() {
    if (m_pending) {
        // Cancelling keeps the old request's callback from running with this object after the
        // chain has moved on.
        pa_operation_cancel(m_pending);
        pa_operation_unref(m_pending);
        m_pending = nullptr;
    }
}

void LoopbackRelay::finish(State state) {
    m_state.store(state, std::memory_order_release);
    if (m_settled) m_settled();
}

// Step 1: list the server's modules and collect the marked loopbacks.
void LoopbackRelay::sync() {
    cancelPending();
    m_stale.clear();
    // Pending is stored without calling settled; settled runs only from finish().
    m_state.store(State::Pending, std::memory_order_release);
    m_pending = pa_context_get_module_info_list(m_context, &LoopbackRelay::onModuleInfo, this);
    if (!m_pending) finish(State::Failed);
}

void LoopbackRelay::onModuleInfo(pa_context* c, const pa_module_info* info, int eol, void* self) {
    auto* relay = static_cast<LoopbackRelay*>(self);
    // Entries arrive with eol 0; the list ends with eol > 0, or with eol < 0 on error.
    if (eol == 0 && info) {
        // Loopbacks without the marker in their argument text are left alone.
        if (info->name && std::strcmp(info->name, "module-loopback") == 0 && info->argument &&
            std::strstr(info->argument, kMarker))
            relay->m_stale.push_back(info->index);
        return;
    }
    pa_operation_unref(relay->m_pending);
    relay->m_pending = nullptr;
    if (eol < 0) {
        relay->finish(relay->m_route ? State::Failed : State::Off);
        return;
    }
    // Step 2: unload them; the server answers in order, so the answer to the last means all are gone.
    if (relay->m_stale.empty()) {
        relay->afterCleanup();
        return;
    }
    // All but the last unload are sent without a callback; only the last one carries onLastUnload.
    for (size_t i = 0; i + 1 < relay->m_stale.size(); ++i) {
        if (pa_operation* op = pa_context_unload_module(c, relay->m_stale[i], nullptr, nullptr))
            pa_operation_unref(op);
    }
    relay->m_pending =
        pa_context_unload_module(c, relay->m_stale.back(), &LoopbackRelay::onLastUnload, relay);
    if (!relay->m_pending) relay->finish(State::Failed);
}

// The success flag is ignored, so loading goes ahead even if an unload failed.
void LoopbackRelay::onLastUnload(pa_context*, int, void* self) {
    auto* relay = static_cast<LoopbackRelay*>(self);
    pa_operation_unref(relay->m_pending);
    relay->m_pending = nullptr;
    relay->afterCleanup();
}

// Step 3: load the wanted loopback, if any.
void LoopbackRelay::afterCleanup() {
    if (!m_route) {
        finish(State::Off);
        return;
    }
    const std::string args = arguments(*m_route);
    m_pending =
        pa_context_load_module(m_context, "module-loopback", args.c_str(), &LoopbackRelay::onLoaded, this);
    if (!m_pending) finish(State::Failed);
}

void LoopbackRelay::onLoaded(pa_context*, uint32_t index, void* self) {
    auto* relay = static_cast<LoopbackRelay*>(self);
    pa_operation_unref(relay->m_pending);
    relay->m_pending = nullptr;
    // PA_INVALID_INDEX means the server refused to load the loopback.
    relay->finish(index == PA_INVALID_INDEX ? State::Failed : State::Running);
}

} // namespace veltra::audio
