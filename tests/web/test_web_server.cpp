// The web server on a loopback address: what a hostile or careless client sends (no token, a wrong one,
// another method, a line or header too long, a hundred connections at once) is refused with its status,
// while a station on the virtual clock goes on playing and logging every start. Also the start rules of
// radio.ini's [Web]: off by default, another address only with a token kept in a mode-600 file, a browser
// let in there by a one-time login link, and a change of the settings followed while playing.
#include "common/ini.h"
#include "common/recordfile.h"
#include "engine/station.h"
#include "playout/web/stationweb.h"
#include "support/tempdir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;
using namespace veltra::web;

namespace {

const QDate kDay(2026, 12, 14);
const QByteArray kToken = "correct-horse-battery-staple";

// Sends `request` on a fresh connection and returns the status code of the answer (0: none).
int statusOf(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return 0;
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray get(const QByteArray& target, const QByteArray& extra = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

} // namespace

TEST(WebServer, RefusesWhatItMustWhileThePlayLogGoesOn) {
    Station s;
    for (int key = 1; key <= 6; ++key)
        s.track(key, 30, 300 + key * 40);
    QList<ScheduleRecord> records;
    for (int key = 1; key <= 6; ++key)
        records << s.record(key, 10, 0);
    s.dayFile(kDay, DayKind::Music, records);
    PlayoutSettings settings;
    settings.silenceDetector = false;
    settings.mixi = QStringLiteral("0");
    VirtualStation& v = s.start(at(9, 59, 59), settings);

    AirWatch watch(v.engine());
    SnapshotBox box;
    box.publish(watch.take());
    WebServer server(box, std::make_unique<Api>(box, s.historyPath(), kToken));
    QString error;
    ASSERT_TRUE(server.start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    const quint16 port = server.port();

    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    const QByteArray bearer = "Authorization: Bearer " + kToken + "\r\n";
    const QList<Case> cases = {
        {"no token", get("/api/now"), 401},
        {"a wrong token", get("/api/now", "Authorization: Bearer wrong\r\n"), 401},
        {"the token", get("/api/now", bearer), 200},
        {"the page with the token", get("/", bearer), 200},
        {"POST", "POST /api/now HTTP/1.1\r\n" + bearer + "Content-Length: 2\r\n\r\n{}", 405},
        {"DELETE", "DELETE /api/now HTTP/1.1\r\n" + bearer + "\r\n", 405},
        {"an unknown path", get("/etc/passwd", bearer), 404},
        {"a request line over 8 KB", get("/api/now?" + QByteArray(9000, 'a'), bearer), 414},
        {"a header over 8 KB", get("/api/now", bearer + "X-Long: " + QByteArray(9000, 'b') + "\r\n"), 431},
        {"a head of many short lines over 64 KB",
         get("/api/now", bearer + QByteArray("X-A: b\r\n").repeated(9000)), 431},
        {"no HTTP", "hello\r\n\r\n", 400},
    };

    // The clients on a thread of their own, while the station plays on this one.
    std::atomic<bool> done{false};
    QList<int> got(cases.size(), -1);
    int accepted = 0, refused = 0;
    std::thread clients([&] {
        for (qsizetype i = 0; i < cases.size(); ++i)
            got[i] = statusOf(port, cases[i].request);
        done = true;
    });
    for (int second = 0; second < 600 && !done; ++second) {
        v.run(1000);
        box.publish(watch.take());
    }
    clients.join();
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(got[i], cases[i].status) << cases[i].name;

    // A hundred connections at once on a fresh server: 64 are served, the others refused at once.
    WebServer crowded(box, std::make_unique<Api>(box, s.historyPath(), kToken));
    ASSERT_TRUE(crowded.start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    done = false;
    std::thread crowd([&] {
        // The server takes connections in the order they were made: the first 64 stay open, each of the
        // others is answered 503 and closed; then each of the 64 asks and is answered.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 100; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, crowded.port());
            sockets.back()->waitForConnected(5000);
        }
        // The refused ones first: once the last has its answer, every connection has been taken.
        for (std::size_t n = 0; n < sockets.size(); ++n) {
            const std::size_t i = (n + 64) % sockets.size();
            QTcpSocket& socket = *sockets[i];
            if (i < 64) {
                socket.write(get("/api/now", bearer));
                socket.waitForBytesWritten(5000);
            }
            QByteArray answer;
            while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
                answer += socket.readAll();
            if (answer.startsWith("HTTP/1.1 200")) ++accepted;
            if (answer.startsWith("HTTP/1.1 503")) ++refused;
        }
        done = true;
    });
    for (int second = 0; second < 600 && !done; ++second) {
        v.run(1000);
        box.publish(watch.take());
    }
    crowd.join();
    EXPECT_EQ(accepted, 64);
    EXPECT_EQ(refused, 36);
    EXPECT_EQ(statusOf(crowded.port(), get("/api/now", bearer)), 200) << "served again once they left";

    // The air went on: every start is in the play log.
    v.runUntil(at(10, 3, 10));
    ASSERT_EQ(v.engine().flushPlayLog(), 0);
    const QList<HistoryRecord> plays = readHistoryOfDate(s.historyPath(), kDay, {kSong});
    EXPECT_EQ(plays.size(), s.starts.size());
    EXPECT_GE(plays.size(), 6) << "at least the six songs of 30 s from 10:00";
}

TEST(WebServer, StartRulesOfTheSettings) {
    struct Case {
        const char* name;
        QString ini;
        QByteArray token; // the file's content; empty: no file
        int tokenMode;    // permissions of the token file
        bool starts;
        const char* errorHas;
    };
    const Case cases[] = {
        {"loopback, no token", "[Web]\nenabled=1\naddress=127.0.0.1\nport=0\n", {}, 0600, true, ""},
        {"IPv6 loopback, no token", "[Web]\nenabled=1\naddress=::1\nport=0\n", {}, 0600, true, ""},
        {"another address without a token",
         "[Web]\nenabled=1\naddress=0.0.0.0\nport=0\n",
         {},
         0600,
         false,
         "token"},
        {"a token others can read", "[Web]\nenabled=1\naddress=127.0.0.1\nport=0\n", kToken, 0644, false,
         "chmod 600"},
        {"no address", "[Web]\nenabled=1\naddress=studio\nport=0\n", {}, 0600, false, "no address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        writeFileAtomically(s.installation().iniPath(), c.ini.toUtf8());
        if (!c.token.isEmpty()) {
            writeFileAtomically(webTokenPath(s.folder()), c.token + '\n');
            QFile::setPermissions(webTokenPath(s.folder()), c.tokenMode == 0600
                                                                ? QFile::ReadOwner | QFile::WriteOwner
                                                                : QFile::ReadOwner | QFile::WriteOwner |
                                                                      QFile::ReadGroup | QFile::ReadOther);
        }
        const WebSettings settings = readWebSettings(IniFile(s.installation().iniPath()));
        EXPECT_TRUE(settings.enabled);
        VirtualStation& v = s.start(at(10, 0, 0));
        QString error;
        auto web = StationWeb::start(settings, s.folder(), v.engine(), s.historyPath(), {}, &error);
        EXPECT_EQ(web != nullptr, c.starts) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.errorHas))) << error.toStdString();
        EXPECT_FALSE(error.contains(QString::fromLatin1(kToken))) << "the token is never in a message";
    }

    // The defaults: off, this machine only, port 8470.
    veltra::test::TempFolder empty;
    const WebSettings defaults = readWebSettings(IniFile(empty.file(QStringLiteral("radio.ini"))));
    EXPECT_FALSE(defaults.enabled);
    EXPECT_EQ(defaults.address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(defaults.port, 8470);
}

namespace {

// The whole answer to `request` on a fresh connection to 127.0.0.1:`port`.
QByteArray answerOf(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(request);
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

QByteArray headerOf(const QByteArray& answer, const QByteArray& name) {
    for (const QByteArray& line : answer.left(answer.indexOf("\r\n\r\n")).split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':')) return line.mid(name.size() + 1).trimmed();
    return {};
}

} // namespace

// Served on every address of the machine, where the token is required: a browser comes in through a
// one-time login link and its cookie, without the token; the Settings dialog's changes are followed
// without a restart of playout (another port, another token ends the sessions, off).
TEST(WebServer, LoginLinkOnAnAddressThatNeedsTheToken) {
    Station s;
    VirtualStation& v = s.start(at(10, 0, 0));
    QString error;
    ASSERT_TRUE(writeWebToken(s.folder(), kToken, &error)) << error.toStdString();
    const WebSettings settings{true, QStringLiteral("0.0.0.0"), 0};
    auto web = StationWeb::start(settings, s.folder(), v.engine(), s.historyPath(), {}, &error);
    ASSERT_TRUE(web) << error.toStdString();
    quint16 port = web->port();
    EXPECT_EQ(statusOf(port, get("/api/now")), 401) << "the token is needed here";

    const QString link = web->loginLink(&error);
    ASSERT_TRUE(link.startsWith(QStringLiteral("http://"))) << error.toStdString();
    EXPECT_TRUE(link.contains(QStringLiteral(":%1/login?once=").arg(port))) << link.toStdString();
    EXPECT_FALSE(link.contains(QStringLiteral("0.0.0.0"))) << "the link names an address others reach";
    EXPECT_FALSE(link.contains(QString::fromLatin1(kToken)));
    const QByteArray target = link.mid(link.indexOf(QStringLiteral("/login"))).toLatin1();

    const QByteArray opened = answerOf(port, get(target));
    ASSERT_TRUE(opened.startsWith("HTTP/1.1 303")) << opened.constData();
    EXPECT_EQ(headerOf(opened, "Location"), "/");
    const QByteArray cookie = headerOf(opened, "Set-Cookie").split(';').value(0);
    ASSERT_TRUE(cookie.startsWith("veltra_session="));
    EXPECT_EQ(statusOf(port, get("/api/now", "Cookie: " + cookie + "\r\n")), 200);
    EXPECT_EQ(statusOf(port, get("/", "Cookie: " + cookie + "\r\n")), 200);
    EXPECT_EQ(statusOf(port, get(target)), 401) << "a link works once";
    EXPECT_EQ(statusOf(port, get("/api/now", "Cookie: " + cookie.chopped(1) + "\r\n")), 401);

    // Another port: served there at once, the session kept (the same token).
    ASSERT_TRUE(web->restart(settings, &error)) << error.toStdString();
    port = web->port();
    EXPECT_EQ(statusOf(port, get("/api/now", "Cookie: " + cookie + "\r\n")), 200);
    // A new token ends every session; the new token is taken at once.
    const QByteArray newToken = newWebToken();
    ASSERT_TRUE(writeWebToken(s.folder(), newToken, &error));
    ASSERT_TRUE(web->restart(settings, &error)) << error.toStdString();
    port = web->port();
    EXPECT_EQ(statusOf(port, get("/api/now", "Cookie: " + cookie + "\r\n")), 401);
    EXPECT_EQ(statusOf(port, get("/api/now", "Authorization: Bearer " + kToken + "\r\n")), 401);
    EXPECT_EQ(statusOf(port, get("/api/now", "Authorization: Bearer " + newToken + "\r\n")), 200);
    // Without the token, that address is refused and nothing is served; a link then says why not.
    ASSERT_TRUE(writeWebToken(s.folder(), {}, &error));
    EXPECT_FALSE(web->restart(settings, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("token"))) << error.toStdString();
    EXPECT_EQ(web->port(), 0);
    error.clear();
    EXPECT_TRUE(web->loginLink(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// web.token as writeWebToken leaves it: the token on one line, the owner's only, read back as written.
TEST(WebServer, TheTokenFileIsTheOwnersOnly) {
    veltra::test::TempFolder dir;
    QString error;
    const QByteArray token = newWebToken();
    EXPECT_GE(token.size(), 43);
    EXPECT_NE(token, newWebToken());
    ASSERT_TRUE(writeWebToken(dir.path(), token, &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(webTokenPath(dir.path())).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(veltra::test::readAll(webTokenPath(dir.path())), token + '\n');
    EXPECT_EQ(readWebToken(dir.path(), &error), token);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_TRUE(writeWebToken(dir.path(), {}, &error));
    EXPECT_FALSE(QFile::exists(webTokenPath(dir.path())));
    EXPECT_TRUE(writeWebToken(dir.path(), {}, &error)) << "removing no file is no error";
    EXPECT_FALSE(writeWebToken(dir.path() + QStringLiteral("/none"), token, &error));
    EXPECT_FALSE(error.contains(QString::fromLatin1(token))) << "the token is never in a message";
}

// Switched on while a song plays (the Settings dialog, or a restart of the page): the song is on the air at
// once, not only from the next start.
TEST(WebServer, SwitchedOnMidSongShowsTheSongOnTheAir) {
    Station s;
    for (int key = 1; key <= 2; ++key)
        s.track(key, 120, 300 + key * 40);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 10, 0), s.record(2, 10, 2)});
    PlayoutSettings settings;
    settings.silenceDetector = false;
    VirtualStation& v = s.start(at(9, 59, 59), settings);
    v.runUntil(at(10, 0, 30));
    ASSERT_FALSE(s.starts.isEmpty());
    const QString title = s.starts.last().title;

    WebSettings web;
    web.enabled = true;
    web.address = QStringLiteral("127.0.0.1");
    web.port = 0;
    QString error;
    auto page = StationWeb::start(web, s.folder(), v.engine(), s.historyPath(), {}, &error);
    ASSERT_TRUE(page) << error.toStdString();
    const QByteArray answer = answerOf(page->port(), get("/api/now"));
    const QJsonObject now = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    ASSERT_TRUE(now.value(QStringLiteral("onAir")).isObject()) << answer.constData();
    EXPECT_EQ(now[QStringLiteral("onAir")][QStringLiteral("title")].toString().toStdString(), title.toStdString());
}
