// The API's answers on the engine's virtual clock: a station before a zone, in a song, in a break, a
// jingle over a song, on dead air and with its stream away, read through the same snapshot and answers
// the web server serves. Also the one-time login links and a year of plays paged through the date index.
#include "common/recordfile.h"
#include "engine/station.h"
#include "playout/web/airwatch.h"
#include "playout/web/api.h"
#include "support/tempdir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;
using namespace veltra::web;

namespace {

const QDate kDay(2026, 12, 14);

QString iso(int hh, int mm, int ss) {
    return isoTime(at(hh, mm, ss));
}

// A station on the virtual clock with the page's watch on its reports.
struct WatchedStation {
    Station s;
    std::unique_ptr<AirWatch> watch;
    SnapshotBox box;
    std::unique_ptr<Api> api;
    AirWatch::StreamState stream;

    VirtualStation& start(const QDateTime& from, const PlayoutSettings& settings = {}) {
        VirtualStation& v = s.start(from, settings);
        watch = std::make_unique<AirWatch>(v.engine(), [this] { return stream; });
        watch->setOutput(QStringLiteral("sound server"), true);
        auto keep = v.engine().onStart;
        v.engine().onStart = [this, keep](const Engine::Start& st) {
            keep(st);
            watch->started(st);
        };
        v.engine().onProtection = [this](const Engine::Protection& p) { watch->protection(p); };
        v.engine().onError = [this](const QString& text) { watch->fault(text); };
        api = std::make_unique<Api>(box, s.historyPath(), QByteArray(),
                                    [&v] { return v.engine().now().toDateTime(); });
        return v;
    }
    QJsonObject get(const QByteArray& target) {
        box.publish(watch->take());
        const HttpAnswer a = api->answer(HttpRequest{"GET", target, {}});
        EXPECT_EQ(a.status, 200) << target.constData() << ": " << a.body.constData();
        return QJsonDocument::fromJson(a.body).object();
    }
};

QString field(const QJsonObject& o, const QString& path) {
    QJsonValue v = o;
    for (const QString& part : path.split(u'.')) {
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        v = isIndex ? v.toArray().at(index) : v.toObject().value(part);
    }
    if (v.isNull() || v.isUndefined()) return QStringLiteral("null");
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) return QString::number(v.toInteger());
    return v.toString();
}

} // namespace

// The station of the table: a zone at 09:58 with one song of two minutes, the zone of 10:00 with two
// songs, a break of two commercials at 10:05; the station starts at 09:59, in the first zone, and each
// song is mixed into the one before it 5 s before its end.
TEST(WebApi, NowOnTheVirtualClock) {
    struct Case {
        const char* name;
        QDateTime runUntil;
        bool jingle;                         // a jingle is fired by hand at 10:02:00
        bool streamAway;                     // the stream's sender reconnects
        QList<QPair<QString, QString>> want; // field path, text
    };
    const Case cases[] = {
        {"before a zone",
         at(9, 59, 30),
         false,
         false,
         {{"at", iso(9, 59, 30)},
          {"snapshotAt", iso(9, 59, 30)},
          {"onAir.key", "9"},
          {"onAir.startedAt", iso(9, 59, 0)},
          {"zones.music", "09:58"},
          {"next.song.key", "1"},
          {"next.song.title", "Track 1"},
          {"next.song.dueAt", iso(10, 0, 55)},
          {"next.commercial.key", "21"},
          {"next.commercial.dueAt", iso(10, 5, 0)},
          {"next.jingle", "null"},
          {"stream.look", "none"},
          {"output.heard", "true"}}},
        {"in a song",
         at(10, 1, 40),
         false,
         false,
         {{"onAir.kind", "song"},
          {"onAir.key", "1"},
          {"onAir.title", "Track 1"},
          {"onAir.artist", "Μουσικό Σχήμα"},
          {"onAir.lengthMs", "240000"},
          {"onAir.startedAt", iso(10, 0, 55)},
          {"beneath", ""},
          {"zones.music", "10:00"},
          {"next.song.key", "2"},
          {"next.song.dueAt", iso(10, 4, 50)},
          {"switches.music", "true"},
          {"switches.automaticBreaks", "true"}}},
        {"a jingle over a song",
         at(10, 2, 1),
         true,
         false,
         {{"onAir.kind", "jingle"},
          {"onAir.key", "31"},
          {"onAir.startedAt", iso(10, 2, 0)},
          {"onAir.lengthMs", "3000"},
          {"beneath.0.kind", "song"},
          {"beneath.0.key", "1"}}},
        {"in a break",
         at(10, 5, 5),
         false,
         false,
         {{"onAir.kind", "commercial"},
          {"onAir.key", "21"},
          {"onAir.lengthMs", "10000"},
          {"next.commercial.key", "22"},
          {"zones.break", "10:05"}}},
        {"the stream away",
         at(9, 59, 10),
         false,
         true,
         {{"onAir.key", "9"},
          {"stream.state", "Stream: reconnecting"},
          {"stream.reason", "connection refused"},
          {"stream.look", "trying"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedStation w;
        w.s.track(9, 120, 330);
        w.s.track(1, 240, 440, QStringLiteral("Μουσικό Σχήμα"));
        w.s.track(2, 200, 550);
        w.s.track(21, 10, 1000);
        w.s.track(22, 10, 1200);
        w.s.track(31, 3, 1500);
        w.s.dayFile(kDay, DayKind::Music, {w.s.record(9, 9, 58), w.s.record(1, 10, 0), w.s.record(2, 10, 0)});
        w.s.dayFile(kDay, DayKind::Commercials, {w.s.record(21, 10, 5), w.s.record(22, 10, 5)});
        if (c.streamAway)
            w.stream = {QStringLiteral("Stream: reconnecting"), QStringLiteral("connection refused"),
                        QStringLiteral("trying")};
        PlayoutSettings settings;
        settings.silenceDetector = false;
        VirtualStation& v = w.start(at(9, 59, 0), settings);
        JingleList jingles;
        jingles[0] = JingleSlot{31, QStringLiteral("Track 31"), 0, 3000, w.s.record(31, 0, 0).file};
        v.engine().setJingleList(jingles);
        if (c.jingle) {
            v.runUntil(at(10, 2, 0));
            v.engine().jingleplay(0);
        }
        v.runUntil(c.runUntil);
        const QJsonObject now = w.get("/api/now");
        for (const auto& [path, text] : c.want)
            EXPECT_EQ(field(now, path).toStdString(), text.toStdString()) << path.toStdString();
        // What is on the air adds up: what has played and what remains make its length.
        const QJsonObject onAir = now.value(QStringLiteral("onAir")).toObject();
        EXPECT_EQ(onAir.value(QStringLiteral("elapsedMs")).toInteger() +
                      onAir.value(QStringLiteral("remainingMs")).toInteger(),
                  onAir.value(QStringLiteral("lengthMs")).toInteger());
    }
}

TEST(WebApi, DeadAirRaisesAnAlarmWithItsTime) {
    WatchedStation w;
    w.s.track(1, 30, 440);
    w.s.dayFile(kDay, DayKind::Music, {w.s.record(1, 10, 0)});
    QFile::remove(w.s.record(1, 10, 0).file); // the zone's only song is gone from the disk
    PlayoutSettings settings;
    settings.silenceDetector = true;
    settings.silenceSeconds = 8;
    VirtualStation& v = w.start(at(10, 0, 0), settings);
    v.runUntil(at(10, 0, 40));
    const QJsonObject now = w.get("/api/now");
    EXPECT_EQ(field(now, "onAir").toStdString(), "null");
    const QJsonObject alarms = w.get("/api/alarms");
    QStringList levels;
    for (const QJsonValue& a : alarms.value(QStringLiteral("alarms")).toArray()) {
        levels << a[QStringLiteral("level")].toString();
        EXPECT_GE(a[QStringLiteral("at")].toString().toStdString(), iso(10, 0, 0).toStdString());
        EXPECT_LE(a[QStringLiteral("at")].toString().toStdString(), iso(10, 0, 40).toStdString());
        EXPECT_FALSE(a[QStringLiteral("text")].toString().isEmpty());
    }
    EXPECT_TRUE(levels.contains(QStringLiteral("alarm"))) << QJsonDocument(alarms).toJson().constData();
}

// Four songs of two minutes (three in the zone of 10:00, one at 10:08), a break of 30 s at 10:04 that cuts
// the song it falls in; the station starts at 10:01. A window plays round again after its last song. What the
// API foretells is then what the engine plays.
TEST(WebApi, NextFollowsTheWindowTheZonesAndTheBreaks) {
    WatchedStation w;
    for (int key = 1; key <= 4; ++key)
        w.s.track(key, 120, 300 + key * 50);
    w.s.track(21, 30, 1000);
    w.s.dayFile(kDay, DayKind::Music,
                {w.s.record(1, 10, 0), w.s.record(2, 10, 0), w.s.record(3, 10, 0), w.s.record(4, 10, 8)});
    w.s.dayFile(kDay, DayKind::Commercials, {w.s.record(21, 10, 4)});
    PlayoutSettings settings;
    settings.silenceDetector = false;
    VirtualStation& v = w.start(at(10, 1, 0), settings);
    v.runUntil(at(10, 1, 10));
    struct Case {
        int minutes;
        QStringList want; // "kind key HH:MM:SS"
    };
    const QStringList all = {"song 2 10:02:55", "commercial 21 10:04:00", "song 3 10:04:30",
                             "song 1 10:06:25", "song 4 10:08:20",        "song 4 10:10:15"};
    const Case cases[] = {
        {1, {}},
        {3, all.mid(0, 2)},
        {10, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        const QJsonObject next = w.get("/api/next?minutes=" + QByteArray::number(c.minutes));
        QStringList got;
        for (const QJsonValue& i : next.value(QStringLiteral("items")).toArray())
            got << QStringLiteral("%1 %2 %3")
                       .arg(i[QStringLiteral("kind")].toString())
                       .arg(i[QStringLiteral("key")].toInt())
                       .arg(i[QStringLiteral("dueAt")].toString().mid(11, 8));
        EXPECT_EQ(got.join(u',').toStdString(), c.want.join(u',').toStdString());
    }
    // The engine plays it so, each start within a second of its foretold time.
    v.runUntil(at(10, 11, 10));
    QStringList played;
    for (const Engine::Start& st : w.s.starts) {
        if (st.at.msOfDay <= QTime(10, 1, 10).msecsSinceStartOfDay()) continue;
        const qint64 second = (st.at.msOfDay + 500) / 1000 * 1000; // to the nearest second
        played << QStringLiteral("%1 %2 %3")
                      .arg(st.kind == 0 ? "song" : "commercial")
                      .arg(st.key)
                      .arg(QTime::fromMSecsSinceStartOfDay(int(second)).toString(QStringLiteral("HH:mm:ss")));
    }
    EXPECT_EQ(played.join(u',').toStdString(), all.join(u',').toStdString());
}

TEST(WebApi, PlaysOfADateWithPaging) {
    WatchedStation w;
    for (int key = 1; key <= 5; ++key)
        w.s.track(key, 20, 300 + key * 50);
    w.s.dayFile(kDay, DayKind::Music,
                {w.s.record(1, 10, 0), w.s.record(2, 10, 0), w.s.record(3, 10, 0), w.s.record(4, 10, 0),
                 w.s.record(5, 10, 0)});
    PlayoutSettings settings;
    settings.silenceDetector = false;
    settings.mixi = QStringLiteral("0");
    VirtualStation& v = w.start(at(10, 1, 0), settings);
    v.runUntil(at(10, 2, 30));
    ASSERT_EQ(v.engine().flushPlayLog(), 0);
    struct Case {
        QByteArray query;
        QString total;
        QStringList keys;
    };
    const Case cases[] = {
        {"date=2026-12-14", "5", {"1", "2", "3", "4", "5"}},
        {"date=2026-12-14&offset=1&limit=2", "5", {"2", "3"}},
        {"date=2026-12-14&order=desc&limit=2", "5", {"5", "4"}},
        {"date=today&offset=4", "5", {"5"}},
        {"date=2026-12-13", "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.constData());
        const QJsonObject plays = w.get("/api/plays?" + c.query);
        EXPECT_EQ(field(plays, "total").toStdString(), c.total.toStdString());
        QStringList keys;
        for (const QJsonValue& p : plays.value(QStringLiteral("plays")).toArray())
            keys << QString::number(p[QStringLiteral("key")].toInt());
        EXPECT_EQ(keys.join(u' ').toStdString(), c.keys.join(u' ').toStdString());
    }
    const QJsonObject first = w.get("/api/plays?date=2026-12-14&limit=1");
    EXPECT_EQ(field(first, "plays.0.title").toStdString(), "Track 1");
    EXPECT_EQ(field(first, "plays.0.at").toStdString(), iso(10, 1, 0).toStdString());
}

TEST(WebApi, RequestRules) {
    SnapshotBox box;
    box.publish(WebSnapshot{});
    const Api open(box, QStringLiteral("/nonexistent/history.kvr"), QByteArray());
    const Api guarded(box, QStringLiteral("/nonexistent/history.kvr"), QByteArray("s3cret-token"));
    struct Case {
        const char* name;
        const Api& api;
        QByteArray method, target, authorization;
        int status;
    };
    const Case cases[] = {
        {"the page", open, "GET", "/", {}, 200},
        {"unknown path", open, "GET", "/api/none", {}, 404},
        {"POST", open, "POST", "/api/now", {}, 405},
        {"HEAD", open, "HEAD", "/api/now", {}, 405},
        {"no path", open, "GET", "api/now", {}, 400},
        {"bad minutes", open, "GET", "/api/next?minutes=0", {}, 400},
        {"bad date", open, "GET", "/api/plays?date=14/12/2026", {}, 400},
        {"bad limit", open, "GET", "/api/plays?date=2026-12-14&limit=5000", {}, 400},
        {"guarded without token", guarded, "GET", "/api/now", {}, 401},
        {"guarded, wrong token", guarded, "GET", "/api/now", "Bearer s3cret-tokeN", 401},
        {"guarded, token longer", guarded, "GET", "/api/now", "Bearer s3cret-token2", 401},
        {"guarded, not bearer", guarded, "GET", "/api/now", "Basic s3cret-token", 401},
        {"guarded, right token", guarded, "GET", "/api/now", "Bearer s3cret-token", 200},
        {"guarded, the scheme in any case", guarded, "GET", "/api/alarms", "bearer s3cret-token", 200},
        {"guarded, unknown path", guarded, "GET", "/x", "Bearer s3cret-token", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest r{c.method, c.target, {}};
        if (!c.authorization.isEmpty()) r.headers.insert("authorization", c.authorization);
        const HttpAnswer a = c.api.answer(r);
        EXPECT_EQ(a.status, c.status) << a.body.constData();
        EXPECT_FALSE(a.body.contains("s3cret")) << "the token is never in an answer";
    }
    EXPECT_TRUE(Api::page().contains("<title>VELTRA on air</title>")) << "the page is built in";
}

// The one-time login link on a guarded API: the right link once gives a session cookie that is taken as
// the token is; the same link again, an expired one, a wrong one and a wrong cookie all get the same 401.
TEST(WebApi, LoginLinkOpensOneSession) {
    SnapshotBox box;
    box.publish(WebSnapshot{});
    qint64 clockMs = 1'000'000;
    auto sessions = std::make_shared<WebSessions>([&clockMs] { return clockMs; });
    Api api(box, QStringLiteral("/nonexistent/history.kvr"), QByteArray("s3cret-token"));
    api.setSessions(sessions);
    const auto ask = [&api](const QByteArray& target, const QByteArray& cookie = {}) {
        HttpRequest r{"GET", target, {}};
        if (!cookie.isEmpty()) r.headers.insert("cookie", cookie);
        return api.answer(r);
    };
    const auto cookieOf = [](const HttpAnswer& a) {
        for (const auto& [name, value] : a.headers)
            if (name == "Set-Cookie") return value;
        return QByteArray();
    };

    const QByteArray link = sessions->newLink();
    const HttpAnswer opened = ask("/login?once=" + link);
    ASSERT_EQ(opened.status, 303);
    EXPECT_TRUE(opened.headers.contains(qMakePair(QByteArray("Location"), QByteArray("/"))));
    const QByteArray setCookie = cookieOf(opened);
    const QList<QByteArray> parts = setCookie.split(';');
    ASSERT_TRUE(parts.value(0).startsWith("veltra_session=")) << setCookie.constData();
    const QByteArray session = parts[0].mid(15);
    EXPECT_GE(session.size(), 40);
    EXPECT_NE(session, link) << "the session has a value of its own";
    EXPECT_FALSE(setCookie.contains("s3cret")) << "the token is never the cookie";
    for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Path=/"})
        EXPECT_TRUE(setCookie.contains(attribute)) << attribute;

    const QByteArray expiring = sessions->newLink();
    const QByteArray atTheLimit = sessions->newLink();
    clockMs += WebSessions::kLinkLifetimeMs;
    EXPECT_EQ(ask("/login?once=" + atTheLimit).status, 303) << "good to its last millisecond";
    clockMs += 1;
    const QByteArray unused = sessions->newLink();
    struct Case {
        const char* name;
        QByteArray target, cookie;
        int status;
    };
    const Case cases[] = {
        {"the cookie", "/api/now", "veltra_session=" + session, 200},
        {"the cookie among others", "/api/alarms", "theme=dark; veltra_session=" + session + "; x=1", 200},
        {"the page with the cookie", "/", "veltra_session=" + session, 200},
        {"the same link again", "/login?once=" + link, {}, 401},
        {"an expired link", "/login?once=" + expiring, {}, 401},
        {"a wrong link", "/login?once=" + unused.left(unused.size() - 1) + "x", {}, 401},
        {"a link with no value", "/login?once=", {}, 401},
        {"no link at all", "/login", {}, 401},
        {"a cookie with a wrong value", "/api/now", "veltra_session=" + session.left(session.size() - 1), 401},
        {"the link's value as the cookie", "/api/now", "veltra_session=" + unused, 401},
        {"the session under another name", "/api/now", "session=" + session, 401},
        {"the token as the cookie", "/api/now", "veltra_session=s3cret-token", 401},
        {"the link still unused", "/login?once=" + unused, {}, 303},
    };
    QByteArray refusal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer a = ask(c.target, c.cookie);
        EXPECT_EQ(a.status, c.status) << a.body.constData();
        if (a.status != 401) continue;
        EXPECT_TRUE(cookieOf(a).isEmpty());
        // No hint: every refusal reads the same.
        if (refusal.isEmpty()) refusal = QJsonDocument::fromJson(a.body).object().value("error").toString().toUtf8();
        EXPECT_EQ(QJsonDocument::fromJson(a.body).object().value("error").toString().toUtf8(), refusal);
    }

    // Without sessions (no links made by this server) a link is refused as well; clear() ends every session.
    Api plain(box, QStringLiteral("/nonexistent/history.kvr"), QByteArray("s3cret-token"));
    EXPECT_EQ(plain.answer(HttpRequest{"GET", "/login?once=" + link, {}}).status, 401);
    sessions->clear();
    EXPECT_EQ(ask("/api/now", "veltra_session=" + session).status, 401);
}

// The links and sessions kept are bounded: the oldest link and the oldest session go first.
TEST(WebApi, LoginLinksAndSessionsAreBounded) {
    WebSessions sessions([] { return qint64(0); });
    QList<QByteArray> links;
    for (int i = 0; i < WebSessions::kMaxLinks + 1; ++i)
        links << sessions.newLink();
    EXPECT_FALSE(sessions.redeem(links.first())) << "the oldest link is gone";
    EXPECT_TRUE(sessions.redeem(links.last()));
    QList<QByteArray> opened;
    for (int i = 0; i < WebSessions::kMaxSessions + 1; ++i)
        opened << *sessions.redeem(sessions.newLink());
    EXPECT_FALSE(sessions.isSession(opened.first())) << "the oldest session is gone";
    EXPECT_TRUE(sessions.isSession(opened.last()));
    EXPECT_FALSE(sessions.isSession(QByteArray()));
}

// A year of plays in the play log, with the clock set back once (those days twice in the file): a date's
// plays through the date index, paged at both ends of the page's size, agree with a plain scan of the file.
TEST(WebApi, PlaysOfAYearPageThroughTheIndex) {
    veltra::test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    constexpr int kPerDay = 40;
    const QDate first(2026, 1, 1);
    QByteArray bytes;
    const auto add = [&bytes](const QDate& date, int n) {
        HistoryRecord r;
        r.EntryKind = quint8(n % 5 == 4 ? 1 : 0);
        r.Aa = n + 1;
        r.PlayDate = double(QDate(1899, 12, 30).daysTo(date));
        r.PlayTime = double(n) / kPerDay;
        r.Title = QStringLiteral("Τραγούδι %1").arg(n + 1);
        bytes += encodeHistoryRecord(r);
    };
    for (int day = 0; day < 365; ++day) {
        for (int n = 0; n < kPerDay; ++n)
            add(first.addDays(day), n);
        if (day == 200) // the clock set back two days at the end of day 200: days 199 and 200 again, 5 plays
            for (int back = 199; back <= 200; ++back)
                for (int n = kPerDay; n < kPerDay + 5; ++n)
                    add(first.addDays(back), n);
    }
    writeFileAtomically(path, bytes);
    SnapshotBox box;
    const Api api(box, path, QByteArray(), [] { return QDateTime(QDate(2026, 12, 31), QTime(12, 0)); });
    struct Case {
        QByteArray query;
        qint64 total;
        QList<int> keys; // the keys of the page, in order
        qsizetype size;  // the page's length when the keys are not all listed
    };
    const Case cases[] = {
        {"date=2026-01-01&limit=1", kPerDay, {1}, 1},
        {"date=2026-01-01&order=desc&limit=1", kPerDay, {kPerDay}, 1},
        {"date=2026-07-20&offset=39&limit=1000", kPerDay + 5, {40, 41, 42, 43, 44, 45}, 6},
        {"date=2026-07-19&order=desc&limit=3", kPerDay + 5, {45, 44, 43}, 3},
        {"date=2026-07-19&offset=45", kPerDay + 5, {}, 0},
        {"date=2026-12-31&limit=1000", kPerDay, {}, kPerDay},
        {"date=2027-01-01", 0, {}, 0},
        {"date=2025-12-31", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.constData());
        const HttpAnswer a = api.answer(HttpRequest{"GET", "/api/plays?" + c.query, {}});
        ASSERT_EQ(a.status, 200) << a.body.constData();
        const QJsonObject o = QJsonDocument::fromJson(a.body).object();
        EXPECT_EQ(o.value("total").toInteger(), c.total);
        const QJsonArray plays = o.value("plays").toArray();
        EXPECT_EQ(plays.size(), c.size);
        for (qsizetype i = 0; i < c.keys.size() && i < plays.size(); ++i)
            EXPECT_EQ(plays[i][QStringLiteral("key")].toInt(), c.keys[i]) << i;
    }
    // Every play of a set-back day, in file order, as a plain scan reads them.
    const HttpAnswer all = api.answer(HttpRequest{"GET", "/api/plays?date=2026-07-20&limit=1000", {}});
    const QList<HistoryRecord> scanned = readHistoryOfDate(path, QDate(2026, 7, 20), {0, 1, 2});
    const QJsonArray plays = QJsonDocument::fromJson(all.body).object().value("plays").toArray();
    ASSERT_EQ(plays.size(), scanned.size());
    for (qsizetype i = 0; i < plays.size(); ++i)
        EXPECT_EQ(plays[i][QStringLiteral("title")].toString(), scanned[i].Title) << i;

    // Plays appended after a first request are in the next answer.
    QByteArray more;
    std::swap(bytes, more);
    add(QDate(2026, 12, 31), kPerDay);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    }
    const HttpAnswer after = api.answer(HttpRequest{"GET", "/api/plays?date=today&order=desc&limit=1", {}});
    const QJsonObject o = QJsonDocument::fromJson(after.body).object();
    EXPECT_EQ(o.value("total").toInteger(), kPerDay + 1);
    EXPECT_EQ(o.value("plays").toArray().at(0)[QStringLiteral("key")].toInt(), kPerDay + 1);
}

// The loudness of the air in /api/now: the figures the meter has, none of the key while it has none.
TEST(WebApi, NowCarriesTheLoudnessOfTheAirWhenItIsKnown) {
    struct Case {
        std::optional<double> momentary, shortTerm;
        const char* want; // the "loudness" member as JSON, or "" when absent
    } cases[] = {
        {std::nullopt, std::nullopt, ""},
        {-18.24, std::nullopt, R"({"momentary":-18.2,"shortTerm":null})"},
        {-31.06, -23.96, R"({"momentary":-31.1,"shortTerm":-24})"},
    };
    for (const Case& c : cases) {
        WebSnapshot s;
        s.at = at(10, 0, 0);
        s.momentaryLoudness = c.momentary;
        s.shortTermLoudness = c.shortTerm;
        const QJsonObject now = nowJson(s);
        if (*c.want == 0) {
            EXPECT_FALSE(now.contains(QStringLiteral("loudness")));
        } else {
            EXPECT_EQ(QJsonDocument(now.value(QStringLiteral("loudness")).toObject())
                          .toJson(QJsonDocument::Compact)
                          .toStdString(),
                      c.want);
        }
    }
}
