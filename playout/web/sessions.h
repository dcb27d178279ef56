// The browser's way in when the page needs a token: a one-time login link made on the operator's request
// (Settings, Status page) and the sessions it opens.
//
// A link carries a random value of its own; the first request with it within ten minutes opens a session
// and gets a cookie with the session's value (another random value, never the token), which the server
// then accepts as it accepts the token. A link used once, expired or unknown opens nothing. Every
// comparison runs in a time that does not depend on where the values differ, and no value is ever logged.
// Sessions live in memory only: they end when playout ends or the token changes.
//
// Thread: any (a mutex guards the lists): the GUI thread makes links, the web server's thread uses them.
#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <mutex>
#include <optional>

namespace veltra::web {

class WebSessions {
  public:
    static constexpr qint64 kLinkLifetimeMs = 10 * 60 * 1000;
    static constexpr int kMaxLinks = 16;    // links not yet used; the oldest goes first
    static constexpr int kMaxSessions = 64; // open sessions; the oldest goes first
    static inline const QByteArray kCookieName = QByteArrayLiteral("veltra_session");

    // `steadyMs`: a clock that only goes forward, in milliseconds (a monotonic one by default).
    explicit WebSessions(std::function<qint64()> steadyMs = {});

    // A new one-time value for a login link.
    QByteArray newLink();
    // The session opened by the link value `once`, or nothing when it is not a live, unused link. A link
    // opens at most one session.
    std::optional<QByteArray> redeem(const QByteArray& once);
    // Whether `value` is the value of an open session.
    bool isSession(const QByteArray& value) const;
    // Ends every link and session.
    void clear();

    // A fresh random value: 32 bytes from the system's secure source, in URL-safe base64.
    static QByteArray randomValue();

  private:
    struct Link {
        QByteArray value;
        qint64 madeAt = 0;
    };
    std::function<qint64()> m_steadyMs;
    mutable std::mutex m_mutex;
    QList<Link> m_links;
    QList<QByteArray> m_sessions;
};

} // namespace veltra::web
