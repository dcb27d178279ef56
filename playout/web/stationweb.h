// The status page and API of a station on the air, as radio.ini section "Web" asks for them:
//   enabled  1 serves them, 0 (the default) does not: playout then runs exactly as without this layer
//   address  the address listened on, 127.0.0.1 by default (this machine only)
//   port     8470 by default
// Any address other than a loopback one needs a token: web.token in the installation folder, one line,
// readable by the station's user only (mode 600); requests then carry it as "Authorization: Bearer ...",
// or a browser carries the cookie of a one-time login link (sessions.h). The token is never logged,
// shown or written elsewhere.
//
// StationWeb takes a snapshot of the engine once a second on the engine's thread and serves it from the
// web server's thread; the tick never waits on the server.
//
// Thread: the engine's thread (the GUI thread on the air).
#pragma once

#include "playout/web/airwatch.h"
#include "playout/web/server.h"
#include "playout/web/sessions.h"
#include "playout/web/wholenames.h"

#include <QObject>
#include <QTimer>

namespace veltra {
class IniFile;
}

namespace veltra::web {

struct WebSettings {
    bool enabled = false;
    QString address = QStringLiteral("127.0.0.1");
    int port = 8470;
};

WebSettings readWebSettings(const IniFile& ini);
// Writes the section in one atomic update of radio.ini; throws IniError when it cannot.
void writeWebSettings(IniFile& ini, const WebSettings& settings);
QString webTokenPath(const QString& folder);
// Replaces web.token with `token` atomically, the file readable by its owner only from its creation;
// false with `error` set (the token never in it) when it cannot. An empty token removes the file.
bool writeWebToken(const QString& folder, const QByteArray& token, QString* error);
// A new token: 32 random bytes from the system's secure source, URL-safe base64.
QByteArray newWebToken();
// The token of web.token in `folder`; empty and no error when there is no such file. Refused (error set,
// empty token) when others than the owner may read it, it is no regular file or cannot be read.
QByteArray readWebToken(const QString& folder, QString* error);
// Whether serving `settings` needs a token (every address but a loopback one does).
bool needsToken(const WebSettings& settings);

class StationWeb {
  public:
    // Serves the station on `settings`. Returns null with `error` set when it cannot: the address is no
    // address, it needs a token and has none, the token file is refused, or the address cannot be bound.
    static std::unique_ptr<StationWeb> start(const WebSettings& settings, const QString& folder,
                                             engine::Engine& engine, const QString& historyPath,
                                             std::function<AirWatch::StreamState()> stream, QString* error);
    ~StationWeb();

    // Serves on `settings` anew (the Settings dialog's Confirm), with the token web.token holds now: the
    // server stops and starts again while the snapshots, the alarms and the engine's reports go on. A new
    // token ends every login session. False with `error` set when it cannot serve (as start() says why);
    // the page is then not served until the next restart().
    bool restart(const WebSettings& settings, QString* error);

    // A one-time login link to the page, "http://ADDRESS:PORT/login?once=...", good for one use within
    // ten minutes; empty with `error` set while the page is not served.
    QString loginLink(QString* error);
    WebSessions& sessions() { return *m_sessions; }

    AirWatch& watch() { return m_watch; }
    // The library the lists of what is due take their whole titles and names from (WholeNames); without
    // it they show the program lines' texts.
    void setLibrary(LibraryLookupFactory lookup);
    quint16 port() const { return m_server ? m_server->port() : 0; }
    const WebSettings& settings() const { return m_settings; }
    // Takes and publishes a snapshot now (the timer does it every second).
    void publish();

  private:
    StationWeb(engine::Engine& engine, QString folder, QString historyPath,
               std::function<AirWatch::StreamState()> stream);

    engine::Engine& m_engine;
    QString m_folder, m_historyPath;
    WebSettings m_settings;
    QByteArray m_tokenDigest; // to tell a new token from the one served
    std::shared_ptr<WebSessions> m_sessions = std::make_shared<WebSessions>();
    std::unique_ptr<WholeNames> m_names; // ended after the watch that reads it
    AirWatch m_watch;
    SnapshotBox m_box;
    std::unique_ptr<WebServer> m_server;
    QTimer m_timer;
    // The engine's reports as they were before the page took its copy of them, given back at the end.
    std::function<void(const engine::Engine::Start&)> m_onStart;
    std::function<void(const QString&)> m_onError;
    std::function<void(const engine::Engine::Protection&)> m_onProtection;
    bool m_hooked = false;
};

} // namespace veltra::web
