/*
 * Reads and writes the Web section of radio.ini and the web.token file, and runs StationWeb, which
 * feeds the engine's reports into an AirWatch and publishes its snapshot into a SnapshotBox every
 * second for the web server's thread. start() seeds the watch from the engine's last starts,
 * publishes once, starts the server through restart(), and only then chains its handlers in front
 * of the engine's own. restart() rebuilds the Api and the server around the same box and sessions.
 * The destructor stops the timer and the server and gives the engine back its earlier handlers.
 */
#include "playout/web/stationweb.h"

#include "common/ini.h"
#include "common/openfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltra::web {

namespace {
const QString kSection = QStringLiteral("Web");
constexpr int kMaxTokenBytes = 4096;
} // namespace

WebSettings readWebSettings(const IniFile& ini) {
    WebSettings s;
    s.enabled = ini.readBool(kSection, QStringLiteral("enabled"), false);
    s.address = ini.readString(kSection, QStringLiteral("address"), s.address);
    const qint64 port = ini.readInteger(kSection, QStringLiteral("port"), s.port);
    // An out-of-range port falls back to 8470 rather than being clamped: 0 or 70000 both give
    // 8470, and so does a missing key, since the default passed in is 8470.
    s.port = port >= 1 && port <= 65535 ? int(port) : 8470;
    return s;
}

void writeWebSettings(IniFile& ini, const WebSettings& settings) {
    ini.write({{kSection, QStringLiteral("enabled"), settings.enabled ? QStringLiteral("1") : QStringLiteral("0")},
               {kSection, QStringLiteral("address"), settings.address},
               {kSection, QStringLiteral("port"), QString::number(settings.port)}});
}

QString webTokenPath(const QString& folder) {
    return folder + QStringLiteral("/web.token");
}

QByteArray newWebToken() {
    return WebSessions::randomValue();
}

bool writeWebToken(const QString& folder, const QByteArray& token, QString* error) {
    const QString path = webTokenPath(folder);
    const QByteArray target = QFile::encodeName(path);
    // A missing file already counts as removed, so clearing a token that was never written still
    // succeeds.
    if (token.isEmpty()) {
        if (::unlink(target.constData()) == 0 || errno == ENOENT) return true;
        *error = QStringLiteral("%1 cannot be removed: %2").arg(path, fileErrorText(errno));
        return false;
    }
    // Owner-only from its creation on: the token is never readable by others, not even for a moment.
    if (const int failure = writeOwnerOnlyFile(path, token + '\n'); failure != 0) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, fileErrorText(failure));
        return false;
    }
    return true;
}

QByteArray readWebToken(const QString& folder, QString* error) {
    const QString path = webTokenPath(folder);
    // A missing file gives an empty token with no error; any other open failure sets the error.
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT) *error = QStringLiteral("%1 cannot be read: %2").arg(path, fileErrorText(errno));
        return {};
    }
    struct stat st {};
    // The mode is checked on the open descriptor, so the file checked is the file read. Any group
    // or other bit refuses it, execute bits included: mode 0600 passes, while 0640 or 0601 is
    // refused. A failing fstat is refused with the same message.
    if (::fstat(fd, &st) != 0 || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        *error =
            QStringLiteral("%1 can be read by other users: the page is not served until only the station's "
                           "user can read it (chmod 600 %1)")
                .arg(path);
        return {};
    }
    QFile file;
    // Once open succeeds, the QFile owns the descriptor and closes it when it goes out of scope;
    // only the failure path closes it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1 cannot be read").arg(path);
        return {};
    }
    // At most 4096 bytes are read, and only the first line is kept, trimmed: "abc \nxyz" gives
    // "abc". An empty file gives an empty token, which restart() treats as no token.
    const QByteArray token = file.read(kMaxTokenBytes).split('\n').value(0).trimmed();
    return token;
}

bool needsToken(const WebSettings& settings) {
    // A string that does not parse is not loopback either, so it needs a token. restart() rejects
    // such an address before it gets here.
    const QHostAddress address(settings.address);
    return !address.isLoopback();
}

StationWeb::StationWeb(engine::Engine& engine, QString folder, QString historyPath,
                       std::function<AirWatch::StreamState()> stream)
    : m_engine(engine), m_folder(std::move(folder)), m_historyPath(std::move(historyPath)),
      m_watch(engine, std::move(stream)) {}

std::unique_ptr<StationWeb> StationWeb::start(const WebSettings& settings, const QString& folder,
                                              engine::Engine& engine, const QString& historyPath,
                                              std::function<AirWatch::StreamState()> stream, QString* error) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<StationWeb> web(new StationWeb(engine, folder, historyPath, std::move(stream)));
    // Switched on while items play: what is on the air is known from the engine's last starts, in the
    // order they came.
    std::vector<engine::Engine::Start> earlier;
    // Only kinds 0 to 2 are asked for. The stable sort replays the starts to the watch in the
    // order they came, and equal times keep kind order.
    for (quint8 kind = 0; kind < 3; ++kind)
        if (const auto& start = engine.lastStart(kind)) earlier.push_back(*start);
    std::stable_sort(earlier.begin(), earlier.end(), [](const auto& x, const auto& y) {
        return x.at.toDateTime() < y.at.toDateTime();
    });
    for (const engine::Engine::Start& start : earlier)
        web->m_watch.started(start);
    web->publish();
    // This runs before the engine's handlers are taken over. On failure the StationWeb is
    // destroyed with m_hooked still false, so the destructor leaves the engine's handlers alone.
    if (!web->restart(settings, error)) return nullptr;

    // The page takes its copy of the engine's reports and hands each on as before.
    StationWeb* w = web.get();
    // The engine's current handlers are copied first, so each new lambda can feed the watch and
    // then call the handler that was there before.
    w->m_onStart = engine.onStart;
    w->m_onError = engine.onError;
    w->m_onProtection = engine.onProtection;
    engine.onStart = [w](const engine::Engine::Start& s) {
        w->m_watch.started(s);
        if (w->m_onStart) w->m_onStart(s);
    };
    engine.onError = [w](const QString& text) {
        w->m_watch.fault(text);
        if (w->m_onError) w->m_onError(text);
    };
    engine.onProtection = [w](const engine::Engine::Protection& p) {
        w->m_watch.protection(p);
        if (w->m_onProtection) w->m_onProtection(p);
    };
    w->m_hooked = true;
    w->m_timer.setInterval(1000);
    // The timer is a member and is stopped first in the destructor, so this lambda never runs on a
    // destroyed StationWeb.
    QObject::connect(&w->m_timer, &QTimer::timeout, [w] { w->publish(); });
    w->m_timer.start();
    return web;
}

bool StationWeb::restart(const WebSettings& settings, QString* error) {
    // The old server is stopped and dropped before any check. After a failure m_server stays null,
    // so port() returns 0 and loginLink() refuses, while m_settings already holds the new
    // settings.
    if (m_server) m_server->stop();
    m_server.reset();
    m_settings = settings;
    const QHostAddress address(settings.address);
    // A host name such as "localhost" is not parsed and is refused here.
    if (address.isNull()) {
        *error = QStringLiteral("[Web] address \"%1\" is no address").arg(settings.address);
        return false;
    }
    QString tokenError;
    const QByteArray token = readWebToken(m_folder, &tokenError);
    // A refused token file stops serving even on a loopback address, where no token is needed.
    if (!tokenError.isEmpty()) {
        *error = tokenError;
        return false;
    }
    if (token.isEmpty() && needsToken(settings)) {
        *error =
            QStringLiteral("[Web] address %1 is reachable from other machines: the page is served there only "
                           "with a token in %2 (mode 600)")
                .arg(settings.address, webTokenPath(m_folder));
        return false;
    }
    // Only the token's SHA-256 digest is kept between restarts. A changed token, including one
    // newly emptied or newly set, clears every session; the same token keeps them.
    const QByteArray digest = QCryptographicHash::hash(token, QCryptographicHash::Sha256);
    if (digest != m_tokenDigest) m_sessions->clear();
    m_tokenDigest = digest;
    // The Api and the server get the same box and the same sessions object on every restart, so
    // live sessions carry over when the token is unchanged.
    auto api = std::make_unique<Api>(m_box, m_historyPath, token);
    api->setSessions(m_sessions);
    auto server = std::make_unique<WebServer>(m_box, std::move(api));
    QString why;
    if (!server->start(address, quint16(settings.port), &why)) {
        *error = QStringLiteral("the page cannot be served on %1 port %2: %3")
                     .arg(settings.address)
                     .arg(settings.port)
                     .arg(why);
        return false;
    }
    m_server = std::move(server);
    return true;
}

QString StationWeb::loginLink(QString* error) {
    if (!m_server) {
        *error = QStringLiteral("The status page is not served: the link would lead nowhere.");
        return {};
    }
    QHostAddress address(m_settings.address);
    // Listening on every address: the link names one other computers can reach.
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any) {
        address = QHostAddress::LocalHost;
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLinkLocal()) {
                address = a;
                break;
            }
        }
    }
    // IPv6 hosts are bracketed as URLs need: ::1 gives "[::1]".
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    // The port comes from the running server through port(), not from the settings.
    return QStringLiteral("http://%1:%2/login?once=%3")
        .arg(host)
        .arg(port())
        .arg(QString::fromLatin1(m_sessions->newLink()));
}

StationWeb::~StationWeb() {
    // The timer stops first, so no snapshot is taken while the server and the handlers are being
    // taken down.
    m_timer.stop();
    if (m_server) m_server->stop();
    if (m_hooked) {
        m_engine.onStart = m_onStart;
        m_engine.onError = m_onError;
        m_engine.onProtection = m_onProtection;
    }
}

void StationWeb::setLibrary(LibraryLookupFactory lookup) {
    // The watch lets go of the old names before they are destroyed, so it never holds a dangling
    // pointer. Destroying the old WholeNames may wait a few seconds for its thread.
    m_watch.setWholeNames(nullptr);
    m_names = lookup ? std::make_unique<WholeNames>(std::move(lookup)) : nullptr;
    m_watch.setWholeNames(m_names.get());
}

void StationWeb::publish() {
    // take() runs on the engine's thread. The box swaps the whole snapshot in under its mutex, so
    // readers keep whichever snapshot they already hold.
    m_box.publish(m_watch.take());
}

} // namespace veltra::web
