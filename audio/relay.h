// The live relay: the sound server's own loopback (module-loopback) from the live input's source to the
// output sink, so the live input is heard on the air at the level its source volume sets. The server moves
// the sound itself, sample by sample, at its own latency (about latencyMs on a source and sink that follow
// the requested latency): nothing of it passes through this program.
//
// Every loopback this program loads carries a marker in its arguments. Each change of route first removes
// every marked loopback on the server (ours, or one left behind by a crash or a lost connection) and then
// loads the new one, so there is never more than one.
//
// Threads: a helper of SoundCardMixer. Everything except state() runs on the sound server's thread (the
// threaded main loop, with its lock held); state() may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::audio {

class LoopbackRelay {
  public:
    struct Route {
        std::string source; // source name on the server
        std::string sink;   // sink name; empty: the server's default sink
        int latencyMs = 40;
    };
    enum class State { Off, Pending, Running, Failed };

    // settled is called (server thread) each time a change of route has been carried out or has failed.
    explicit LoopbackRelay(std::function<void()> settled);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    // The connection is ready: the wanted route is (re)established on it.
    void attach(pa_context* context);
    // The connection is gone: pending requests are dropped; the route stays wanted for the next attach.
    void detach();
    // The route wanted from now on (nullopt: relay off).
    void setRoute(std::optional<Route> route);

    State state() const { return m_state.load(std::memory_order_acquire); }

    // True for a name the server accepts for a sink or source (letters, digits, '.', '-', '_'), which also
    // keeps a name from adding arguments to the loopback's argument text.
    static bool isValidName(std::string_view name);
    // The loopback's argument text for a route.
    static std::string arguments(const Route& route);

  private:
    static void onModuleInfo(pa_context* c, const pa_module_info* info, int eol, void* self);
    static void onLastUnload(pa_context* c, int success, void* self);
    static void onLoaded(pa_context* c, uint32_t index, void* self);
    void sync();
    void afterCleanup();
    void finish(State state);
    void cancelPending();

    std::function<void()> m_settled;
    pa_context* m_context = nullptr;
    std::optional<Route> m_route;
    pa_operation* m_pending = nullptr;
    std::vector<uint32_t> m_stale;
    std::atomic<State> m_state{State::Off};
};

} // namespace veltra::audio
