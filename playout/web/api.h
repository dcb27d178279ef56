// The read-only API and the status page: the answer to each request, from the latest snapshot and the
// play log, and the rules every request passes first (only GET, the token when one is set, known paths).
//
//   GET /              the status page (one self-contained HTML file)
//   GET /api/now       the item on air, the next item of each kind, the switches, the stream and output
//   GET /api/next?minutes=60      what the programs hold for the next minutes (1 ... 180)
//   GET /api/plays?date=YYYY-MM-DD[&offset=N][&limit=N][&order=asc|desc]   the play log of a date
//   GET /api/alarms    the warnings, silence alarms and faults with their times
//   GET /api/events    server-sent events: "status" (now and alarms) at each new snapshot
//   GET /login?once=V  a one-time login link (sessions.h): sets the session's cookie and sends to /
//
// Every JSON answer carries "at", the time it was made; times are ISO 8601 with the station's offset.
//
// Thread: the web server's thread (any thread: an Api holds no engine state, only the box and paths).
#pragma once

#include "history/model/historyindex.h"
#include "playout/web/sessions.h"
#include "playout/web/snapshot.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <functional>
#include <memory>
#include <mutex>

namespace veltra::web {

struct HttpRequest {
    QByteArray method;
    QByteArray target;                    // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
};

struct HttpAnswer {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // beyond the usual ones
    bool events = false;                          // the connection stays open for server-sent events
};

// "2026-12-14T10:05:00+01:00": the station's local time with its offset from UTC at that moment.
QString isoTime(const QDateTime& local);

// Whether two secrets are equal, in a time that does not depend on where they differ.
bool sameSecret(const QByteArray& a, const QByteArray& b);

QJsonObject nowJson(const WebSnapshot& s);
QJsonObject alarmsJson(const WebSnapshot& s);
QJsonObject nextJson(const WebSnapshot& s, int minutes);

class Api {
  public:
    // `historyPath`: the play log; `token`: empty when none is needed; `clock`: the time of the answers
    // (the system's by default).
    Api(const SnapshotBox& box, QString historyPath, QByteArray token, std::function<QDateTime()> clock = {});

    // The login links and sessions a browser may use in place of the token; none by default.
    void setSessions(std::shared_ptr<WebSessions> sessions) { m_sessions = std::move(sessions); }

    HttpAnswer answer(const HttpRequest& request) const;
    // The data line of the server-sent event for the current snapshot.
    QByteArray statusEvent() const;

    static QByteArray page();

  private:
    HttpAnswer json(const QJsonObject& object, int status = 200) const;
    HttpAnswer error(int status, const QString& text) const;
    HttpAnswer plays(const QMap<QString, QString>& query) const;
    HttpAnswer login(const QMap<QString, QString>& query) const;
    bool admitted(const HttpRequest& request) const;

    const SnapshotBox& m_box;
    QString m_historyPath;
    QByteArray m_token;
    std::function<QDateTime()> m_clock;
    std::shared_ptr<WebSessions> m_sessions;
    // The play log's date index, kept between requests so that each reads only the records appended since.
    mutable std::mutex m_historyMutex;
    mutable HistoryIndex m_history;
};

} // namespace veltra::web
