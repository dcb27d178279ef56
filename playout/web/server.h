// A small HTTP/1.1 server on a thread of its own, for the status page and the API (api.h). Each
// connection carries one request and is closed after its answer, except the server-sent events, which
// stay open and get a "status" event at each new snapshot. What a station's network may send it is
// bounded: a request line or header line over 8 KB is refused (414, 431), a head over 64 KB too, a
// connection beyond the 64 open at once gets 503 and is closed, a request not complete within 10 s is
// dropped. None of it touches the engine or its thread: the server reads snapshots from a SnapshotBox.
//
// Thread: start() and stop() on the thread that owns the WebServer (the GUI thread); everything else
// runs on the server's thread.
#pragma once

#include "playout/web/api.h"

#include <QHostAddress>
#include <QThread>
#include <memory>

namespace veltra::web {

struct ServerLimits {
    int maxConnections = 64;
    int maxLine = 8192;      // request line and each header line, in bytes
    int maxHead = 64 * 1024; // the whole head
    int requestTimeoutMs = 10'000;
    int eventsCheckMs = 250; // how often a new snapshot is looked for
};

class Listener;

class WebServer {
  public:
    WebServer(const SnapshotBox& box, std::unique_ptr<Api> api, ServerLimits limits = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Starts the thread and listens; false with `error` when the address cannot be bound. Port 0 takes a
    // free port (tests), port() tells which.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_port; }
    void stop();

  private:
    const SnapshotBox& m_box;
    std::unique_ptr<Api> m_api;
    ServerLimits m_limits;
    QThread m_thread;
    Listener* m_listener = nullptr; // lives on m_thread
    quint16 m_port = 0;
};

} // namespace veltra::web
