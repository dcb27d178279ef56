/*
 * Answers the web server's HTTP requests from the latest snapshot and from the play history, as
 * compact JSON stamped with an `at` time. answer() checks the method and target, serves /login
 * before any admission check, then admits by bearer token or session cookie and routes the
 * request. The routes are / for the bundled page, /api/plays for a date's history, /api/now,
 * /api/next and /api/alarms for views of the current snapshot, and /api/events for an event-stream
 * answer whose events statusEvent() builds. Times are local ISO 8601 with the UTC offset, and
 * history reads are serialised by a mutex.
 */
#include "playout/web/api.h"

#include "common/history.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>

namespace veltra::web {

namespace {

// Upper limit for ?minutes of /api/next; a snapshot with a shorter aheadMinutes lowers it further.
constexpr int kMaxMinutes = 180;
// The default page size of /api/plays and its largest allowed page.
constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 1000;

// 0 is a song, 1 a commercial, and every other value a jingle.
QString kindName(quint8 kind) {
    switch (kind) {
    case 0:
        return QStringLiteral("song");
    case 1:
        return QStringLiteral("commercial");
    default:
        return QStringLiteral("jingle");
    }
}

// An invalid time is sent as JSON null rather than an empty string.
QJsonValue timeValue(const QDateTime& t) {
    return t.isValid() ? QJsonValue(isoTime(t)) : QJsonValue(QJsonValue::Null);
}

// `timeName` names the time field: startedAt for items on the air, dueAt for items to come. A
// negative length is sent as null.
QJsonObject itemJson(const WebItem& item, const QString& timeName) {
    QJsonObject o;
    o[QStringLiteral("kind")] = kindName(item.kind);
    o[QStringLiteral("key")] = item.key;
    o[QStringLiteral("title")] = item.title;
    o[QStringLiteral("artist")] = item.artist;
    o[timeName] = timeValue(item.at);
    o[QStringLiteral("lengthMs")] =
        item.lengthMs >= 0 ? QJsonValue(item.lengthMs) : QJsonValue(QJsonValue::Null);
    return o;
}

// An item on the air, with how far it is at the snapshot's time.
QJsonObject playingJson(const WebItem& item, const QDateTime& at) {
    // Elapsed time is clamped at 0 when the start is after the snapshot. Remaining time is the
    // length minus elapsed, clamped at 0, so a 180,000 ms song 200,000 ms in gives 0. Both are
    // null for an unknown start, and remaining also for an unknown length.
    QJsonObject o = itemJson(item, QStringLiteral("startedAt"));
    const qint64 elapsed = item.at.isValid() ? std::max<qint64>(0, item.at.msecsTo(at)) : -1;
    o[QStringLiteral("elapsedMs")] = elapsed >= 0 ? QJsonValue(elapsed) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("remainingMs")] = elapsed >= 0 && item.lengthMs >= 0
                                           ? QJsonValue(std::max<qint64>(0, item.lengthMs - elapsed))
                                           : QJsonValue(QJsonValue::Null);
    return o;
}

QJsonValue optionalItem(const std::optional<WebItem>& item) {
    return item ? QJsonValue(itemJson(*item, QStringLiteral("dueAt"))) : QJsonValue(QJsonValue::Null);
}

// Empty zone and stream texts become null instead of "".
QJsonValue optionalText(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString levelName(WebAlarm::Level level) {
    switch (level) {
    case WebAlarm::Warning:
        return QStringLiteral("warning");
    case WebAlarm::Alarm:
        return QStringLiteral("alarm");
    default:
        return QStringLiteral("fault");
    }
}

// The default text for each status; any status not listed, 503 among them, reads "not available".
QString reasonPhrase(int status) {
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 400:
        return QStringLiteral("bad request");
    case 401:
        return QStringLiteral("a valid token is needed");
    case 404:
        return QStringLiteral("no such page");
    case 405:
        return QStringLiteral("only GET is served");
    default:
        return QStringLiteral("not available");
    }
}

} // namespace

// An offset of -12,600 s gives 210 minutes and the suffix -03:30; an offset of 0 gives +00:00.
QString isoTime(const QDateTime& local) {
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar(u'0'))
               .arg(minutes % 60, 2, 10, QChar(u'0'));
}

bool sameSecret(const QByteArray& a, const QByteArray& b) {
    // Both are hashed first, so that the comparison runs over 32 bytes whatever their lengths.
    const QByteArray ha = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    // The differences of all 32 bytes are ORed together before the result is read; the lengths
    // must also match for the secrets to be equal.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < ha.size(); ++i)
        diff |= static_cast<unsigned char>(ha[i] ^ hb[i]);
    return diff == 0 && a.size() == b.size();
}

// The /api/now body, also embedded in every status event.
QJsonObject nowJson(const WebSnapshot& s) {
    QJsonObject o;
    o[QStringLiteral("snapshotAt")] = timeValue(s.at);
    o[QStringLiteral("onAir")] =
        s.onAir ? QJsonValue(playingJson(*s.onAir, s.at)) : QJsonValue(QJsonValue::Null);
    QJsonArray beneath;
    for (const WebItem& item : s.beneath)
        beneath.append(playingJson(item, s.at));
    o[QStringLiteral("beneath")] = beneath;
    o[QStringLiteral("next")] = QJsonObject{{QStringLiteral("song"), optionalItem(s.nextSong)},
                                            {QStringLiteral("commercial"), optionalItem(s.nextCommercial)},
                                            {QStringLiteral("jingle"), optionalItem(s.nextJingle)}};
    o[QStringLiteral("zones")] = QJsonObject{{QStringLiteral("music"), optionalText(s.musicZone)},
                                             {QStringLiteral("break"), optionalText(s.breakZone)}};
    o[QStringLiteral("switches")] = QJsonObject{{QStringLiteral("music"), s.music},
                                                {QStringLiteral("commercials"), s.commercials},
                                                {QStringLiteral("automaticBreaks"), s.automaticBreaks},
                                                {QStringLiteral("liveRelay"), s.liveRelay}};
    o[QStringLiteral("stream")] = QJsonObject{{QStringLiteral("state"), optionalText(s.streamState)},
                                              {QStringLiteral("reason"), optionalText(s.streamReason)},
                                              {QStringLiteral("look"), s.streamLook}};
    o[QStringLiteral("output")] =
        QJsonObject{{QStringLiteral("text"), s.output}, {QStringLiteral("heard"), s.outputHeard}};
    // Loudness appears only when at least one figure is known; each is rounded to one decimal
    // (-23.46 becomes -23.5), and a missing one is null.
    if (s.momentaryLoudness || s.shortTermLoudness) {
        const auto figure = [](std::optional<double> v) {
            return v ? QJsonValue(std::round(*v * 10) / 10) : QJsonValue(QJsonValue::Null);
        };
        o[QStringLiteral("loudness")] =
            QJsonObject{{QStringLiteral("momentary"), figure(s.momentaryLoudness)},
                        {QStringLiteral("shortTerm"), figure(s.shortTermLoudness)}};
    }
    return o;
}

// Alarms in the order they are kept, oldest first.
QJsonObject alarmsJson(const WebSnapshot& s) {
    QJsonArray list;
    for (const WebAlarm& a : s.alarms)
        list.append(QJsonObject{{QStringLiteral("at"), timeValue(a.at)},
                                {QStringLiteral("level"), levelName(a.level)},
                                {QStringLiteral("text"), a.text}});
    return QJsonObject{{QStringLiteral("snapshotAt"), timeValue(s.at)}, {QStringLiteral("alarms"), list}};
}

QJsonObject nextJson(const WebSnapshot& s, int minutes) {
    // The snapshot was projected for aheadMinutes; this view cuts it to the asked minutes from the
    // snapshot's time and leaves out items with no valid time.
    const QDateTime until = s.at.addSecs(qint64(minutes) * 60);
    QJsonArray items;
    for (const WebItem& item : s.ahead)
        if (item.at.isValid() && item.at < until) items.append(itemJson(item, QStringLiteral("dueAt")));
    return QJsonObject{{QStringLiteral("snapshotAt"), timeValue(s.at)},
                       {QStringLiteral("minutes"), minutes},
                       {QStringLiteral("items"), items}};
}

Api::Api(const SnapshotBox& box, QString historyPath, QByteArray token, std::function<QDateTime()> clock)
    : m_box(box), m_historyPath(std::move(historyPath)), m_token(std::move(token)),
      m_clock(std::move(clock)), m_history(m_historyPath) {
    // An empty clock is replaced by the wall clock, so m_clock is always callable.
    if (!m_clock) m_clock = [] { return QDateTime::currentDateTime(); };
}

HttpAnswer Api::json(const QJsonObject& object, int status) const {
    QJsonObject o = object;
    // An `at` key already in the object is overwritten with the answer time.
    o[QStringLiteral("at")] = isoTime(m_clock());
    HttpAnswer a;
    a.status = status;
    a.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return a;
}

HttpAnswer Api::error(int status, const QString& text) const {
    // An empty text takes the status's default phrase.
    return json(QJsonObject{{QStringLiteral("error"), text.isEmpty() ? reasonPhrase(status) : text}}, status);
}

HttpAnswer Api::answer(const HttpRequest& request) const {
    // Every method other than GET gets 405 with an Allow header.
    if (request.method != "GET") {
        HttpAnswer a = error(405, {});
        a.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET")));
        return a;
    }
    // The target must parse as a URL and begin with '/', so absolute URLs and '*' get 400. Query
    // values are fully decoded, and for a repeated key the last one wins because QMap::insert
    // replaces.
    const QUrl url = QUrl::fromEncoded(request.target);
    if (!url.isValid() || !request.target.startsWith('/')) return error(400, {});
    const QString path = url.path();
    QMap<QString, QString> query;
    for (const auto& [k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        query.insert(k, v);
    // The login link is its own credential.
    if (path == u"/login") return login(query);
    // Every path after /login needs admission; an unadmitted client gets 401 with a Bearer
    // challenge for any path, known or not.
    if (!admitted(request)) {
        HttpAnswer a = error(401, {});
        a.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
        return a;
    }

    if (path == u"/") {
        HttpAnswer a;
        a.contentType = "text/html; charset=utf-8";
        a.body = page();
        return a;
    }
    if (path == u"/api/plays") return plays(query);
    if (path != u"/api/now" && path != u"/api/next" && path != u"/api/alarms" && path != u"/api/events")
        return error(404, {});

    const std::shared_ptr<const WebSnapshot> s = m_box.current();
    // The snapshot views cannot be answered before the first snapshot, so they get 503.
    if (!s) return error(503, QStringLiteral("the station has not started yet"));
    if (path == u"/api/now") return json(nowJson(*s));
    if (path == u"/api/alarms") return json(alarmsJson(*s));
    if (path == u"/api/events") {
        // The event-stream answer has no body; `events` marks it for the server to treat as a
        // stream.
        HttpAnswer a;
        a.contentType = "text/event-stream; charset=utf-8";
        a.events = true;
        return a;
    }
    // Only /api/next reaches here. Minutes defaults to 60, while a non-number, 0, above 180 or
    // above the snapshot's horizon gives 400; with aheadMinutes 180 the message reads "minutes: 1
    // to 180".
    bool ok = true;
    const int minutes =
        query.contains(QStringLiteral("minutes")) ? query.value(QStringLiteral("minutes")).toInt(&ok) : 60;
    if (!ok || minutes < 1 || minutes > kMaxMinutes || minutes > s->aheadMinutes)
        return error(400,
                     QStringLiteral("minutes: 1 to %1").arg(std::min<qint64>(kMaxMinutes, s->aheadMinutes)));
    return json(nextJson(*s, minutes));
}

HttpAnswer Api::plays(const QMap<QString, QString>& query) const {
    const QString dateText = query.value(QStringLiteral("date"));
    // Empty or "today" means the clock's date; any other value must be exactly yyyy-MM-dd.
    const QDate date = dateText.isEmpty() || dateText == u"today"
                           ? m_clock().date()
                           : QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return error(400, QStringLiteral("date: YYYY-MM-DD"));
    bool okOffset = true, okLimit = true;
    const int offset =
        query.contains(QStringLiteral("offset")) ? query.value(QStringLiteral("offset")).toInt(&okOffset) : 0;
    const int limit = query.contains(QStringLiteral("limit"))
                          ? query.value(QStringLiteral("limit")).toInt(&okLimit)
                          : kDefaultPage;
    const QString order = query.value(QStringLiteral("order"), QStringLiteral("asc"));
    // Offset, limit and order are checked together, and one 400 text states all three rules.
    if (!okOffset || !okLimit || offset < 0 || limit < 1 || limit > kMaxPage ||
        (order != u"asc" && order != u"desc"))
        return error(400, QStringLiteral("offset >= 0, limit 1 to %1, order asc or desc").arg(kMaxPage));

    QList<HistoryRecord> records;
    {
        // The history object is shared by concurrent requests, so it is read under the mutex, and
        // the lock is released before the JSON is built.
        const std::lock_guard lock(m_historyMutex);
        records = m_history.entriesOf(date, {kSong, kCommercial, kJingle});
    }
    QJsonArray list;
    const qsizetype total = records.size();
    // Paging counts from the start for asc and from the end for desc: 250 plays with offset 100,
    // limit 100 and desc give records 149 down to 50. An offset past the total yields an empty
    // list with the total still given.
    for (qsizetype n = offset; n < total && n < qsizetype(offset) + limit; ++n) {
        const HistoryRecord& r = records[order == u"asc" ? n : total - 1 - n];
        list.append(QJsonObject{
            {QStringLiteral("at"), isoTime(QDateTime(r.date(), QTime(0, 0)).addMSecs(r.msOfDay()))},
            {QStringLiteral("kind"), kindName(r.EntryKind)},
            {QStringLiteral("key"), r.Aa},
            {QStringLiteral("title"), r.Title},
            {QStringLiteral("artist"), r.Artist}});
    }
    QJsonObject o{{QStringLiteral("date"), date.toString(Qt::ISODate)},
                  {QStringLiteral("total"), qint64(total)},
                  {QStringLiteral("offset"), offset},
                  {QStringLiteral("limit"), limit},
                  {QStringLiteral("order"), order},
                  {QStringLiteral("plays"), list}};
    return json(o);
}

bool Api::admitted(const HttpRequest& request) const {
    // With no token configured every request is admitted. Otherwise the checks run in order: a
    // bearer header, then a session cookie when a session store is set.
    if (m_token.isEmpty()) return true;
    const QByteArray given = request.headers.value("authorization");
    // The scheme is matched case-insensitively, and the header needs more than seven bytes, so a
    // bare "Bearer " fails; the token is trimmed before comparing.
    const bool bearer = given.size() > 7 && given.left(7).toLower() == "bearer ";
    if (bearer && sameSecret(given.mid(7).trimmed(), m_token)) return true;
    if (!m_sessions) return false;
    // "Cookie: a=1; veltra_session=...": the session's value is looked for among the pairs.
    for (const QByteArray& pair : request.headers.value("cookie").split(';')) {
        const QByteArray p = pair.trimmed();
        const qsizetype equals = p.indexOf('=');
        // The name must match kCookieName exactly and the value must be accepted by isSession; a
        // pair without '=' or with an empty name is passed over.
        if (equals > 0 && p.left(equals) == WebSessions::kCookieName && m_sessions->isSession(p.mid(equals + 1)))
            return true;
    }
    return false;
}

// A used, expired or unknown link gets the same 401 as a missing token: nothing tells them apart.
HttpAnswer Api::login(const QMap<QString, QString>& query) const {
    // Without a session store every link fails. On success the client is redirected to / with the
    // session cookie set HttpOnly and SameSite=Strict for the whole site.
    const std::optional<QByteArray> session =
        m_sessions ? m_sessions->redeem(query.value(QStringLiteral("once")).toLatin1()) : std::nullopt;
    if (!session) return error(401, {});
    HttpAnswer a;
    a.status = 303;
    a.contentType = "text/plain; charset=utf-8";
    a.body = "See /\n";
    a.headers.append(qMakePair(QByteArray("Location"), QByteArray("/")));
    a.headers.append(qMakePair(QByteArray("Set-Cookie"), WebSessions::kCookieName + '=' + *session +
                                                             "; HttpOnly; SameSite=Strict; Path=/"));
    return a;
}

QByteArray Api::statusEvent() const {
    const std::shared_ptr<const WebSnapshot> s = m_box.current();
    // Empty when no snapshot exists. Otherwise it is one server-sent event named status, whose
    // data is a single compact JSON line carrying now and the alarm list, ended by a blank line.
    if (!s) return {};
    QJsonObject o{{QStringLiteral("at"), isoTime(m_clock())},
                  {QStringLiteral("now"), nowJson(*s)},
                  {QStringLiteral("alarms"), alarmsJson(*s)[QStringLiteral("alarms")]}};
    return "event: status\ndata: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray Api::page() {
    // The page comes from the Qt resource; if it cannot be opened, a minimal HTML page is served
    // instead.
    QFile file(QStringLiteral(":/web/page.html"));
    return file.open(QIODevice::ReadOnly) ? file.readAll()
                                          : QByteArray("<!doctype html><title>VELTRA</title>");
}

} // namespace veltra::web
