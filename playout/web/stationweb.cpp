#include "playout/web/stationweb.h"

#include "common/ini.h"
#include "common/openfile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    s.port = port >= 1 && port <= 65535 ? int(port) : 8470;
    return s;
}

QString webTokenPath(const QString& folder) {
    return folder + QStringLiteral("/web.token");
}

QByteArray readWebToken(const QString& folder, QString* error) {
    const QString path = webTokenPath(folder);
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT) *error = QStringLiteral("%1 cannot be read: %2").arg(path, fileErrorText(errno));
        return {};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        *error =
            QStringLiteral("%1 can be read by other users: the page is not served until only the station's "
                           "user can read it (chmod 600 %1)")
                .arg(path);
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1 cannot be read").arg(path);
        return {};
    }
    const QByteArray token = file.read(kMaxTokenBytes).split('\n').value(0).trimmed();
    return token;
}

bool needsToken(const WebSettings& settings) {
    const QHostAddress address(settings.address);
    return !address.isLoopback();
}

StationWeb::StationWeb(engine::Engine& engine, std::function<AirWatch::StreamState()> stream)
    : m_engine(engine), m_watch(engine, std::move(stream)) {}

std::unique_ptr<StationWeb> StationWeb::start(const WebSettings& settings, const QString& folder,
                                              engine::Engine& engine, const QString& historyPath,
                                              std::function<AirWatch::StreamState()> stream, QString* error) {
    const QHostAddress address(settings.address);
    if (address.isNull()) {
        *error = QStringLiteral("[Web] address \"%1\" is no address").arg(settings.address);
        return nullptr;
    }
    QString tokenError;
    const QByteArray token = readWebToken(folder, &tokenError);
    if (!tokenError.isEmpty()) {
        *error = tokenError;
        return nullptr;
    }
    if (token.isEmpty() && needsToken(settings)) {
        *error =
            QStringLiteral("[Web] address %1 is reachable from other machines: the page is served there only "
                           "with a token in %2 (mode 600)")
                .arg(settings.address, webTokenPath(folder));
        return nullptr;
    }
    std::unique_ptr<StationWeb> web(new StationWeb(engine, std::move(stream)));
    web->publish();
    web->m_server =
        std::make_unique<WebServer>(web->m_box, std::make_unique<Api>(web->m_box, historyPath, token));
    QString why;
    if (!web->m_server->start(address, quint16(settings.port), &why)) {
        *error = QStringLiteral("the page cannot be served on %1 port %2: %3")
                     .arg(settings.address)
                     .arg(settings.port)
                     .arg(why);
        return nullptr;
    }

    // The page takes its copy of the engine's reports and hands each on as before.
    StationWeb* w = web.get();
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
    QObject::connect(&w->m_timer, &QTimer::timeout, [w] { w->publish(); });
    w->m_timer.start();
    return web;
}

StationWeb::~StationWeb() {
    m_timer.stop();
    if (m_server) m_server->stop();
    if (m_hooked) {
        m_engine.onStart = m_onStart;
        m_engine.onError = m_onError;
        m_engine.onProtection = m_onProtection;
    }
}

void StationWeb::publish() {
    m_box.publish(m_watch.take());
}

} // namespace veltra::web
