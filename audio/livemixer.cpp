/*
 * Keeps a cache of the PulseAudio server's capture sources, numbered as connections, with their
 * volumes, and passes volume changes and loopback relay routes to the server. Impl runs a threaded
 * main loop: after each connect it subscribes to source events, lists the sources once to number
 * them, then updates slots from per-source queries, and it retries a failed connection every 500
 * ms. Public reads copy from the cache under m_mutex; changes are sent with the loop's lock held.
 * m_changed wakes waiters on every cache change and every relay state change.
 */
#include "audio/livemixer.h"

#include "audio/relay.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>
#include <vector>

namespace veltra::audio {

namespace {

constexpr int kReconnectMs = 500;

// At or above PA_VOLUME_NORM the level is kMaxVolume; below it, the server's volume value is used
// as the level unchanged.
int levelFromServer(pa_volume_t v) {
    return v >= PA_VOLUME_NORM ? SoundCardMixer::kMaxVolume : static_cast<int>(v);
}

// Negative levels become volume 0.
pa_volume_t serverFromLevel(int value) {
    if (value >= SoundCardMixer::kMaxVolume) return PA_VOLUME_NORM;
    return static_cast<pa_volume_t>(std::max(value, 0));
}

// The cache line of one connection. A set bumps setSerial; an answer to a query sent before the latest set
// leaves the volume alone (the set's own change notification brings a fresh answer).
struct Slot {
    std::string name;
    // The slot keeps its name and position after its source goes, so a source returning under that
    // name gets its old connection number back.
    uint32_t index = PA_INVALID_INDEX; // PA_INVALID_INDEX: the source is gone
    uint8_t channels = 0;
    int volume = 0;
    // Raised by setVolume; compared against the serial recorded with each query.
    uint64_t setSerial = 0;
};

} // namespace

class SoundCardMixer::Impl {
  public:
    explicit Impl(const QString& server);
    ~Impl();

    // Cache, guarded by m_mutex (held only for copies, never across a call into libpulse).
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    bool m_ready = false;

    // Server side: touched on the main loop's thread or with its lock held.
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_retry = nullptr;
    std::string m_server;
    bool m_closing = false;
    // The first listing after a connect, gathered before the sources are numbered.
    struct Listed {
        uint32_t index;
        std::string name;
        uint8_t channels;
        // The volume of the source's last channel.
        pa_volume_t last;
    };
    std::vector<Listed> m_listing;
    // Single-source queries in flight, in the order sent (the server answers in that order), each with the
    // set serial of its slot when it was sent. Dropped with the connection, whose callbacks then never come.
    struct Query {
        uint32_t index;
        uint64_t serial;
    };
    std::deque<Query> m_queries;
    LoopbackRelay m_relay;

    void connect();
    void scheduleReconnect();
    void markDisconnected();
    void upsert(const pa_source_info& info, bool fromQuery, uint64_t serialAtQuery);
    void querySource(uint32_t index);

    static void onState(pa_context* c, void* self);
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* self);
    static void onListed(pa_context* c, const pa_source_info* info, int eol, void* self);
    static void onQueried(pa_context* c, const pa_source_info* info, int eol, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
};

SoundCardMixer::Impl::Impl(const QString& server)
    : m_server(server.toStdString()), m_relay([this] {
          std::lock_guard lock(m_mutex);
          m_changed.notify_all();
      }) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return;
    pa_threaded_mainloop_set_name(m_loop, "veltra-mixer");
    // The first connect runs under the loop lock before the loop thread starts.
    pa_threaded_mainloop_lock(m_loop);
    connect();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_start(m_loop);
}

SoundCardMixer::Impl::~Impl() {
    if (!m_loop) return;
    pa_threaded_mainloop_lock(m_loop);
    // Set under the loop lock, so no callback can arm another retry from here on.
    m_closing = true;
    m_relay.detach();
    if (m_retry) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        api->time_free(m_retry);
        m_retry = nullptr;
    }
    if (m_context) {
        // Callbacks are removed before disconnecting, so no state callback reaches an Impl being
        // destroyed.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // The loop thread is stopped before the loop is freed.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void SoundCardMixer::Impl::connect() {
    // Queries of the old context are dropped, because their answers never come.
    m_queries.clear();
    if (m_context) {
        // The old context's callbacks are cleared so its final state change cannot trigger a
        // second reconnect.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "VELTRA live input");
    if (!m_context) {
        scheduleReconnect();
        return;
    }
    pa_context_set_state_callback(m_context, &Impl::onState, this);
    pa_context_set_subscribe_callback(m_context, &Impl::onEvent, this);
    // PA_CONTEXT_NOAUTOSPAWN starts no server when none is running; the failure is retried after
    // 500 ms.
    if (pa_context_connect(m_context, m_server.empty() ? nullptr : m_server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
        scheduleReconnect();
}

void SoundCardMixer::Impl::scheduleReconnect() {
    // At most one retry timer is pending, and none is armed once the destructor has begun.
    if (m_closing || m_retry) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(kReconnectMs) * PA_USEC_PER_MSEC);
    m_retry = api->time_new(api, &when, &Impl::onRetry, this);
}

void SoundCardMixer::Impl::onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                                   void* self) {
    auto* impl = static_cast<Impl*>(self);
    // The timer fires once; it is freed here and m_retry is cleared so scheduleReconnect can arm a
    // new one.
    api->time_free(e);
    impl->m_retry = nullptr;
    impl->connect();
}

// Slots keep their names so numbering survives a reconnect; only index and volume are cleared.
void SoundCardMixer::Impl::markDisconnected() {
    std::lock_guard lock(m_mutex);
    m_ready = false;
    for (Slot& slot : m_slots) {
        slot.index = PA_INVALID_INDEX;
        slot.volume = 0;
    }
    m_changed.notify_all();
}

void SoundCardMixer::Impl::onState(pa_context* c, void* self) {
    auto* impl = static_cast<Impl*>(self);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
        // Only source events are subscribed to; the full listing is gathered into m_listing first.
        pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
        if (op) pa_operation_unref(op);
        impl->m_listing.clear();
        op = pa_context_get_source_info_list(c, &Impl::onListed, impl);
        if (op) pa_operation_unref(op);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        impl->m_queries.clear();
        // The relay depends on this context, so it is detached before the reconnect.
        impl->m_relay.detach();
        impl->markDisconnected();
        impl->scheduleReconnect();
        break;
    default:
        break;
    }
}

// The first listing: sources sorted by server index, then numbered (names seen before keep their numbers).
void SoundCardMixer::Impl::onListed(pa_context* c, const pa_source_info* info, int eol, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (eol == 0 && info) {
        // Monitors of sinks and nameless sources are skipped, so only real inputs become
        // connections.
        if (info->monitor_of_sink != PA_INVALID_INDEX || !info->name) return;
        const uint8_t channels = info->volume.channels;
        impl->m_listing.push_back({info->index, info->name, channels,
                                   channels > 0 ? info->volume.values[channels - 1] : PA_VOLUME_MUTED});
        return;
    }
    // New names get numbers in server index order, e.g. indices 5 "a" and 2 "b" on a first listing
    // give "b" connection 0 and "a" connection 1.
    std::sort(impl->m_listing.begin(), impl->m_listing.end(),
              [](const Listed& a, const Listed& b) { return a.index < b.index; });
    {
        std::lock_guard lock(impl->m_mutex);
        for (const Listed& listed : impl->m_listing) {
            auto it = std::find_if(impl->m_slots.begin(), impl->m_slots.end(),
                                   [&](const Slot& s) { return s.name == listed.name; });
            // A known name keeps its slot; a new one is appended. Slots are never removed.
            if (it == impl->m_slots.end()) it = impl->m_slots.insert(impl->m_slots.end(), Slot{listed.name});
            it->index = listed.index;
            it->channels = listed.channels;
            it->volume = levelFromServer(listed.last);
        }
        // eol > 0 means the listing ended normally; after an error (eol < 0) the sources are still
        // recorded but the mixer is not ready and the relay is not attached.
        impl->m_ready = eol > 0;
        impl->m_changed.notify_all();
    }
    impl->m_listing.clear();
    if (eol > 0) impl->m_relay.attach(c);
}

void SoundCardMixer::Impl::onEvent(pa_context*, pa_subscription_event_type_t t, uint32_t index, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    // A removed source keeps its slot with an invalid index, so connectionName returns empty and
    // volume returns 0 for it.
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        std::lock_guard lock(impl->m_mutex);
        for (Slot& slot : impl->m_slots) {
            if (slot.index == index) {
                slot.index = PA_INVALID_INDEX;
                slot.volume = 0;
            }
        }
        impl->m_changed.notify_all();
        return;
    }
    // New and change events both lead to a fresh query of that source.
    impl->querySource(index);
}

void SoundCardMixer::Impl::querySource(uint32_t index) {
    // Serial 0 when no slot has this index yet.
    uint64_t serial = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const Slot& slot : m_slots)
            if (slot.index == index) serial = slot.setSerial;
    }
    pa_operation* op = pa_context_get_source_info_by_index(m_context, index, &Impl::onQueried, this);
    if (op) {
        // Queued only when the request was sent, so the queue stays in step with the answers.
        m_queries.push_back({index, serial});
        pa_operation_unref(op);
    }
}

void SoundCardMixer::Impl::onQueried(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (impl->m_queries.empty()) return;
    if (eol == 0 && info) {
        // The front entry is the query being answered, since answers arrive in send order; its
        // end-of-list call pops it.
        impl->upsert(*info, true, impl->m_queries.front().serial);
        return;
    }
    impl->m_queries.pop_front();
}

void SoundCardMixer::Impl::upsert(const pa_source_info& info, bool fromQuery, uint64_t serialAtQuery) {
    if (info.monitor_of_sink != PA_INVALID_INDEX || !info.name) return;
    std::lock_guard lock(m_mutex);
    // Before the first listing completes, answers are dropped so that listing alone assigns the
    // numbers.
    if (!m_ready) return; // the first listing numbers the sources
    auto it =
        std::find_if(m_slots.begin(), m_slots.end(), [&](const Slot& s) { return s.name == info.name; });
    if (it == m_slots.end()) it = m_slots.insert(m_slots.end(), Slot{info.name});
    // Example: a query sent with serial 3 answers after setVolume raised the serial to 4; its old
    // volume is ignored, and the event the set causes sends a new query with serial 4. Index and
    // channels are still updated.
    const bool stale = fromQuery && it->index == info.index && it->setSerial != serialAtQuery;
    it->index = info.index;
    it->channels = info.volume.channels;
    if (!stale && info.volume.channels > 0)
        it->volume = levelFromServer(info.volume.values[info.volume.channels - 1]);
    m_changed.notify_all();
}

// --- public face ---

SoundCardMixer::SoundCardMixer(const QString& server) : m_impl(std::make_unique<Impl>(server)) {}

SoundCardMixer::~SoundCardMixer() = default;

bool SoundCardMixer::waitConnected(int timeoutMs) const {
    std::unique_lock lock(m_impl->m_mutex);
    // A negative timeout counts as 0, which only checks the current state.
    return m_impl->m_changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                      [this] { return m_impl->m_ready; });
}

bool SoundCardMixer::isConnected() const {
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_ready;
}

QStringList SoundCardMixer::connections() const {
    QStringList names;
    for (int c = 0; c < kConnections; ++c)
        names << connectionName(c);
    return names;
}

QString SoundCardMixer::connectionName(int connection) const {
    std::lock_guard lock(m_impl->m_mutex);
    if (!m_impl->m_ready || connection < 0 || connection >= kConnections ||
        connection >= static_cast<int>(m_impl->m_slots.size()))
        return {};
    const Slot& slot = m_impl->m_slots[static_cast<size_t>(connection)];
    return slot.index == PA_INVALID_INDEX ? QString() : QString::fromStdString(slot.name);
}

int SoundCardMixer::connectionOf(const QString& sourceName) const {
    for (int c = 0; c < kConnections; ++c)
        if (!sourceName.isEmpty() && connectionName(c) == sourceName) return c;
    return -1;
}

int SoundCardMixer::volume(int connection) const {
    std::lock_guard lock(m_impl->m_mutex);
    if (!m_impl->m_ready || connection < 0 || connection >= kConnections ||
        connection >= static_cast<int>(m_impl->m_slots.size()))
        return 0;
    const Slot& slot = m_impl->m_slots[static_cast<size_t>(connection)];
    return slot.index == PA_INVALID_INDEX ? 0 : slot.volume;
}

void SoundCardMixer::setVolume(int connection, int value) {
    // Returns without effect on the main loop's own thread, because below it takes the loop lock.
    if (!m_impl->m_loop || pa_threaded_mainloop_in_thread(m_impl->m_loop)) return;
    const int level = std::clamp(value, 0, kMaxVolume);
    uint32_t index = PA_INVALID_INDEX;
    uint8_t channels = 0;
    {
        std::lock_guard lock(m_impl->m_mutex);
        if (!m_impl->m_ready || connection < 0 || connection >= kConnections ||
            connection >= static_cast<int>(m_impl->m_slots.size()))
            return;
        Slot& slot = m_impl->m_slots[static_cast<size_t>(connection)];
        if (slot.index == PA_INVALID_INDEX || slot.channels == 0) return;
        index = slot.index;
        channels = slot.channels;
        // The cache and serial change first, so answers already in flight carry a stale volume and
        // are ignored.
        slot.volume = level;
        ++slot.setSerial;
    }
    pa_cvolume volumes;
    // Every channel gets the same level, and the source is unmuted so the level is heard.
    pa_cvolume_set(&volumes, channels, serverFromLevel(level));
    pa_threaded_mainloop_lock(m_impl->m_loop);
    pa_context* c = m_impl->m_context;
    // When the context is not ready, the cache keeps the new level but nothing reaches the server.
    if (c && pa_context_get_state(c) == PA_CONTEXT_READY) {
        if (pa_operation* op = pa_context_set_source_volume_by_index(c, index, &volumes, nullptr, nullptr))
            pa_operation_unref(op);
        if (pa_operation* op = pa_context_set_source_mute_by_index(c, index, 0, nullptr, nullptr))
            pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(m_impl->m_loop);
}

bool SoundCardMixer::startRelay(int connection, const QString& sink, int latencyMs, int timeoutMs) {
    if (!m_impl->m_loop || pa_threaded_mainloop_in_thread(m_impl->m_loop)) return false;
    const QString source = connectionName(connection);
    if (source.isEmpty()) return false;
    LoopbackRelay::Route route{source.toStdString(), sink.toStdString(), latencyMs};
    pa_threaded_mainloop_lock(m_impl->m_loop);
    m_impl->m_relay.setRoute(route);
    pa_threaded_mainloop_unlock(m_impl->m_loop);
    std::unique_lock lock(m_impl->m_mutex);
    // Woken by the relay's callback; true only when the relay left Pending for Running within the
    // timeout.
    m_impl->m_changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                               [this] { return m_impl->m_relay.state() != LoopbackRelay::State::Pending; });
    return m_impl->m_relay.state() == LoopbackRelay::State::Running;
}

void SoundCardMixer::stopRelay(int timeoutMs) {
    if (!m_impl->m_loop || pa_threaded_mainloop_in_thread(m_impl->m_loop)) return;
    pa_threaded_mainloop_lock(m_impl->m_loop);
    const bool wasOn = m_impl->m_relay.state() != LoopbackRelay::State::Off;
    // An idle relay is left alone and no wait follows.
    if (wasOn) m_impl->m_relay.setRoute(std::nullopt);
    pa_threaded_mainloop_unlock(m_impl->m_loop);
    if (!wasOn) return;
    std::unique_lock lock(m_impl->m_mutex);
    m_impl->m_changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                               [this] { return m_impl->m_relay.state() != LoopbackRelay::State::Pending; });
}

bool SoundCardMixer::isRelaying() const {
    return m_impl->m_relay.state() == LoopbackRelay::State::Running;
}

} // namespace veltra::audio
