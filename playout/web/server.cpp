/*
 * Serves HTTP/1.1 on a thread of its own: a Listener accepts connections and buffers each one's
 * bytes up to the head's empty line. It then parses the request line and headers, asks
 * Api::answer, and writes the answer with Connection: close. An answer marked as events keeps its
 * socket in a list, which a timer feeds with a status event whenever the SnapshotBox serial
 * changes, or with a comment line after about 15 s of quiet. WebServer owns the thread and the
 * Api; it creates the Listener in start() and deletes it on the server's thread in stop().
 */
#include "playout/web/server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace veltra::web {

namespace {

// Any status not listed goes out as 503, so a new status from the Api needs its own case here.
QByteArray statusLine(int status) {
    switch (status) {
    case 200:
        return "200 OK";
    case 303:
        return "303 See Other";
    case 400:
        return "400 Bad Request";
    case 401:
        return "401 Unauthorized";
    case 404:
        return "404 Not Found";
    case 405:
        return "405 Method Not Allowed";
    case 414:
        return "414 URI Too Long";
    case 431:
        return "431 Request Header Fields Too Large";
    default:
        return "503 Service Unavailable";
    }
}

QByteArray head(const HttpAnswer& a, bool stream) {
    QByteArray h = "HTTP/1.1 " + statusLine(a.status) + "\r\nContent-Type: " + a.contentType +
                   "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    // HTML answers get a Content-Security-Policy that allows only same-origin loads, inline styles
    // and scripts, and data: images.
    if (a.contentType.startsWith("text/html"))
        h += "Content-Security-Policy: default-src 'self'; style-src 'unsafe-inline'; script-src "
             "'unsafe-inline'; "
             "img-src data:\r\n";
    for (const auto& [name, value] : a.headers)
        h += name + ": " + value + "\r\n";
    // A stream of events has no length: it ends when the connection closes.
    if (!stream) h += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    // Every answer closes the connection, so a client never sends a second request on it.
    h += "Connection: close\r\n\r\n";
    return h;
}

// Built without the Api: plain text whose body is the status line, e.g. "431 Request Header Fields
// Too Large\n".
QByteArray plainRefusal(int status) {
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/plain; charset=utf-8";
    a.body = statusLine(status) + '\n';
    return head(a, false) + a.body;
}

} // namespace

// Accepts and serves the connections; lives on the server's thread.
class Listener final : public QTcpServer {
  public:
    Listener(const SnapshotBox& box, const Api& api, ServerLimits limits)
        : m_box(box), m_api(api), m_limits(limits), m_events(this) {
        m_events.setInterval(m_limits.eventsCheckMs);
        QObject::connect(&m_events, &QTimer::timeout, this, [this] { pushEvents(); });
    }

    void begin() { m_events.start(); }

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Over the limit the socket is still taken so that it can be told 503; it does not count
        // in m_open and gets no readyRead handling.
        if (m_open >= m_limits.maxConnections) {
            // Refused at once; a client that does not even read the refusal is cut off soon after.
            QTimer::singleShot(2000, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            finish(socket, plainRefusal(503));
            return;
        }
        ++m_open;
        // Both the count and the buffer are released on destroyed, which every end of a socket
        // passes through: a disconnect, the deadline, an abort or the listener's deletion.
        QObject::connect(socket, &QObject::destroyed, this, [this, socket] {
            --m_open;
            m_buffers.remove(socket);
        });
        // The deadline is a child of the socket and dies with it; it bounds the whole request and,
        // for ordinary answers, the sending too.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(m_limits.requestTimeoutMs);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this, socket, deadline] { read(socket, deadline); });
    }

  private:
    void finish(QTcpSocket* socket, const QByteArray& bytes) {
        QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        socket->write(bytes);
        socket->disconnectFromHost();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
    }

    // The head is read up to its empty line, with every line bounded.
    void read(QTcpSocket* socket, QTimer* deadline) {
        // Runs at each readyRead on all bytes so far, and checks the bounds before the head is
        // complete, so a client without an empty line cannot grow the buffer far past maxHead.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        const QByteArray headBytes = end < 0 ? buffer : buffer.left(end);
        const QList<QByteArray> lines = headBytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].size() > m_limits.maxLine) {
                respond(socket, plainRefusal(i == 0 ? 414 : 431));
                return;
            }
        }
        if (headBytes.size() > m_limits.maxHead) {
            respond(socket, plainRefusal(431));
            return;
        }
        // No empty line yet: wait for more bytes; the deadline ends a head that never completes.
        if (end < 0) return;

        HttpRequest request;
        // The request line must split into exactly three parts with an HTTP/1.x version, e.g. "GET
        // /api/now HTTP/1.1" gives method "GET" and target "/api/now".
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
            respond(socket, plainRefusal(400));
            return;
        }
        request.method = first[0];
        request.target = first[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line without a name before a colon is skipped, and a repeated header keeps its
            // last value because insert replaces.
            if (colon <= 0) continue;
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const HttpAnswer answer = m_api.answer(request);
        if (!answer.events) {
            respond(socket, head(answer, false) + answer.body);
            return;
        }
        // Server-sent events: the head, the current status at once, then one at each new snapshot.
        m_buffers.remove(socket);
        deadline->stop();
        QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        socket->write(head(answer, true) + "retry: 3000\n\n" + m_api.statusEvent());
        m_listeners.append(socket);
    }

    // The deadline keeps running: a client that does not read its answer loses the connection with it.
    void respond(QTcpSocket* socket, const QByteArray& bytes) {
        m_buffers.remove(socket);
        finish(socket, bytes);
    }

    // Entries of sockets already deleted have turned null through QPointer and are dropped first.
    void pushEvents() {
        m_listeners.removeAll(nullptr);
        if (m_listeners.isEmpty()) return;
        const quint64 serial = m_box.serial();
        const bool fresh = serial != m_lastSerial;
        // Without a new snapshot an event goes out only once the quiet checks add up to 15 s: with
        // 250 ms checks, at the 60th one, since 60 × 250 = 15000.
        if (!fresh && ++m_quietChecks * m_limits.eventsCheckMs < 15'000) return;
        m_quietChecks = 0;
        m_lastSerial = serial;
        const QByteArray event = fresh ? m_api.statusEvent() : QByteArray(": still here\n\n");
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_listeners)) {
            // A reader that does not keep up is dropped rather than buffered without end.
            if (socket->bytesToWrite() > 1024 * 1024) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            socket->write(event);
        }
    }

    const SnapshotBox& m_box;
    const Api& m_api;
    ServerLimits m_limits;
    int m_open = 0;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_listeners;
    QTimer m_events;
    quint64 m_lastSerial = 0;
    int m_quietChecks = 0;
};

WebServer::WebServer(const SnapshotBox& box, std::unique_ptr<Api> api, ServerLimits limits)
    : m_box(box), m_api(std::move(api)), m_limits(limits) {
    m_thread.setObjectName(QStringLiteral("web"));
}

WebServer::~WebServer() {
    stop();
}

// stop() comes first, so a second start() rebinds. listen() runs on the server's thread through a
// blocking queued call, so `ok`, `why` and m_port are set before it returns, and the locals
// captured by reference stay alive.
bool WebServer::start(const QHostAddress& address, quint16 port, QString* error) {
    stop();
    m_thread.start();
    m_listener = new Listener(m_box, *m_api, m_limits);
    // Bounds the accepted connections waiting in QTcpServer's queue to the same number as the open
    // ones.
    m_listener->setMaxPendingConnections(m_limits.maxConnections);
    m_listener->moveToThread(&m_thread);
    bool ok = false;
    QString why;
    QMetaObject::invokeMethod(
        m_listener,
        [&] {
            ok = m_listener->listen(address, port);
            if (ok) {
                m_port = m_listener->serverPort();
                m_listener->begin();
            } else {
                why = m_listener->errorString();
            }
        },
        Qt::BlockingQueuedConnection);
    // On failure the thread and the listener are torn down again, so port() stays 0.
    if (!ok) {
        stop();
        if (error) *error = why;
    }
    return ok;
}

// Returns at once when never started. The listener is deleted on its own thread, where its sockets
// and timers live, and the blocking call has it gone before the thread quits.
void WebServer::stop() {
    if (!m_thread.isRunning()) return;
    if (m_listener) {
        QMetaObject::invokeMethod(
            m_listener, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
        m_listener = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
    m_port = 0;
}

} // namespace veltra::web
