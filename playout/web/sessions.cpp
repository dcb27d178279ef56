/*
 * Keeps unused login links and open sessions in two lists under one mutex, each oldest first and
 * trimmed from the front. newLink stores a random value with its steady time; redeem removes a
 * matching link and, while it is still live, adds a new random session value; isSession checks a
 * cookie value against the sessions.
 */
#include "playout/web/sessions.h"

#include "playout/web/api.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <array>

namespace veltra::web {

WebSessions::WebSessions(std::function<qint64()> steadyMs) : m_steadyMs(std::move(steadyMs)) {
    // A shared QElapsedTimer, started here, serves as the monotonic clock when none is given.
    if (!m_steadyMs) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_steadyMs = [timer] { return timer->elapsed(); };
    }
}

QByteArray WebSessions::randomValue() {
    std::array<quint32, 8> words{};
    // 8 words of 32 bits give 32 bytes, which unpadded URL-safe base64 turns into 43 characters.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words))
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray WebSessions::newLink() {
    const QByteArray value = randomValue();
    const std::lock_guard lock(m_mutex);
    m_links.append(Link{value, m_steadyMs()});
    while (m_links.size() > kMaxLinks)
        m_links.removeFirst();
    return value;
}

std::optional<QByteArray> WebSessions::redeem(const QByteArray& once) {
    const std::lock_guard lock(m_mutex);
    const qint64 now = m_steadyMs();
    // Every stored link is compared, whatever matches, so the time says nothing about the values.
    qsizetype found = -1;
    for (qsizetype i = 0; i < m_links.size(); ++i)
        if (sameSecret(once, m_links[i].value) && found < 0) found = i;
    if (found < 0) return std::nullopt;
    // A matching link is removed even when expired, so it cannot be tried twice; now < madeAt
    // rejects a clock that went back.
    const Link link = m_links.takeAt(found);
    if (now - link.madeAt > kLinkLifetimeMs || now < link.madeAt) return std::nullopt;
    const QByteArray session = randomValue();
    m_sessions.append(session);
    while (m_sessions.size() > kMaxSessions)
        m_sessions.removeFirst();
    return session;
}

bool WebSessions::isSession(const QByteArray& value) const {
    if (value.isEmpty()) return false;
    const std::lock_guard lock(m_mutex);
    bool found = false;
    for (const QByteArray& session : m_sessions)
        found = sameSecret(value, session) || found;
    return found;
}

void WebSessions::clear() {
    const std::lock_guard lock(m_mutex);
    m_links.clear();
    m_sessions.clear();
}

} // namespace veltra::web
