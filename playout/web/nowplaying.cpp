/*
 * Turns each engine start into one text line from the configured template and hands it to a worker
 * on a thread of its own, which writes the line to a file atomically and sends it over UDP and/or
 * TCP. NowPlayingOutputs parses the peer addresses once and keeps the last start, so that a later
 * completion with fuller texts resends only when the line changes. It reaches the worker only
 * through queued calls, so they run in the order they were made. Destruction queues finish()
 * behind any pending put() and waits for the thread; the thread's finished signal then deletes the
 * worker.
 */
#include "playout/web/nowplaying.h"

#include "common/ini.h"
#include "common/recordfile.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <optional>

namespace veltra::web {

namespace {

const QString kSection = QStringLiteral("Now Playing");
constexpr int kTcpTimeoutMs = 3000;

struct Peer {
    QHostAddress address;
    quint16 port = 0;
};

std::optional<Peer> peerOf(const QString& text) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0) return std::nullopt;
    QString host = text.left(colon).trimmed();
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    const QHostAddress address(host);
    if (!ok || port < 1 || port > 65535 || address.isNull()) return std::nullopt;
    return Peer{address, quint16(port)};
}

} // namespace

NowPlayingSettings readNowPlayingSettings(const IniFile& ini, const QString& folder) {
    NowPlayingSettings s;
    const QString file = ini.readString(kSection, QStringLiteral("file"));
    // A relative name is taken against `folder`, e.g. "nowplaying.txt" with folder "C:/radio"
    // becomes "C:/radio/nowplaying.txt".
    if (!file.isEmpty()) s.file = QDir::isAbsolutePath(file) ? file : QDir(folder).filePath(file);
    s.udp = ini.readString(kSection, QStringLiteral("udp"));
    s.tcp = ini.readString(kSection, QStringLiteral("tcp"));
    // The built-in template is passed as the fallback, so an absent key keeps "{artist} -
    // {title}".
    s.line = ini.readString(kSection, QStringLiteral("template"), s.line);
    s.commercialLine = ini.readString(kSection, QStringLiteral("template commercial"));
    s.jingleLine = ini.readString(kSection, QStringLiteral("template jingle"));
    return s;
}

QString nowPlayingLine(const engine::Engine::Start& start, const NowPlayingSettings& settings) {
    QString line = settings.line;
    // A kind's own template replaces the general one only when it is set.
    if (start.kind == kCommercial && !settings.commercialLine.isEmpty()) line = settings.commercialLine;
    if (start.kind == kJingle && !settings.jingleLine.isEmpty()) line = settings.jingleLine;
    const QString artist = start.artist.trimmed(), title = start.title.trimmed();
    // With "{artist} - {title}" and no artist, `before` removes "{artist} - " and leaves
    // "{title}"; with "{title} - {artist}", `before` finds nothing and `after` removes " -
    // {artist}", as it also removes a bare "{artist}".
    if (artist.isEmpty()) {
        // "{artist} - " or " - {artist}": the separator goes with the missing artist.
        static const QRegularExpression before(QStringLiteral("\\{artist\\}\\s*[-|/:\\x{2013}]\\s*"));
        static const QRegularExpression after(QStringLiteral("\\s*[-|/:\\x{2013}]?\\s*\\{artist\\}"));
        line.replace(before, QString());
        line.replace(after, QString());
    }
    static const QString kinds[] = {QStringLiteral("song"), QStringLiteral("commercial"),
                                    QStringLiteral("jingle")};
    line.replace(QStringLiteral("{artist}"), artist)
        .replace(QStringLiteral("{title}"), title)
        .replace(QStringLiteral("{key}"), QString::number(start.key))
        .replace(QStringLiteral("{kind}"), start.kind < 3 ? kinds[start.kind] : QString());
    // One line: a line break in a title would end it early at the reader.
    return line.replace(u'\n', u' ').replace(u'\r', u' ').trimmed();
}

// Writes and sends the lines; lives on the outputs' thread.
class NowPlayingWorker final : public QObject {
  public:
    NowPlayingWorker(QString file, std::optional<Peer> udp, std::optional<Peer> tcp)
        : m_file(std::move(file)), m_udpPeer(udp), m_tcpPeer(tcp) {}

    void put(const QString& line) {
        // The trailing newline ends the line for the file's readers and the network peers alike.
        const QByteArray bytes = line.toUtf8() + '\n';
        if (!m_file.isEmpty()) {
            try {
                writeFileAtomically(m_file, bytes);
            } catch (const std::exception& e) {
                // Only the first failure is printed, so a broken disk does not flood stderr at
                // every start; later writes are still tried.
                if (!m_fileFailed) std::fprintf(stderr, "playout: now playing: %s\n", e.what());
                m_fileFailed = true;
            }
        }
        if (m_udpPeer) {
            // The UDP socket is made on first use, on the worker's thread, with the worker as its
            // parent.
            if (!m_udp) m_udp = new QUdpSocket(this);
            m_udp->writeDatagram(bytes, m_udpPeer->address, m_udpPeer->port);
        }
        if (m_tcpPeer) sendTcp(bytes);
    }

    // Ends the thread once a line on its way over TCP is through (or its time is up).
    void finish() {
        // With no TCP socket alive the thread quits at once; otherwise it quits when that socket
        // is destroyed, after its write and disconnect, an error or the timeout.
        if (!m_tcp) {
            QThread::currentThread()->quit();
            return;
        }
        QObject::connect(m_tcp, &QObject::destroyed, this, [] { QThread::currentThread()->quit(); });
    }

  private:
    // One connection a line; a line still on its way when the next comes is dropped for the newer one.
    void sendTcp(const QByteArray& bytes) {
        // Aborting the older socket drops its unsent line; a newer line always takes over.
        if (m_tcp) {
            m_tcp->abort();
            m_tcp->deleteLater();
        }
        auto* socket = new QTcpSocket(this);
        m_tcp = socket;
        // The line is written only once connected, then the socket disconnects gracefully so the
        // bytes are flushed before the close.
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, bytes] {
            socket->write(bytes);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
        // The timer has the socket as its context, so it is dropped with an earlier deletion;
        // otherwise it ends a hanging connection after kTcpTimeoutMs.
        QTimer::singleShot(kTcpTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->connectToHost(m_tcpPeer->address, m_tcpPeer->port);
    }

    QString m_file;
    std::optional<Peer> m_udpPeer, m_tcpPeer;
    bool m_fileFailed = false;
    QUdpSocket* m_udp = nullptr;
    QPointer<QTcpSocket> m_tcp;
};

NowPlayingOutputs::NowPlayingOutputs(NowPlayingSettings settings) : m_settings(std::move(settings)) {
    // An empty setting means no output; one that does not parse gives none too and records a
    // problem, and when both are bad the tcp message is the one kept.
    const std::optional<Peer> udp = m_settings.udp.isEmpty() ? std::nullopt : peerOf(m_settings.udp);
    const std::optional<Peer> tcp = m_settings.tcp.isEmpty() ? std::nullopt : peerOf(m_settings.tcp);
    if (!m_settings.udp.isEmpty() && !udp)
        m_problem = QStringLiteral("[Now Playing] udp \"%1\" is no ADDRESS:PORT").arg(m_settings.udp);
    if (!m_settings.tcp.isEmpty() && !tcp)
        m_problem = QStringLiteral("[Now Playing] tcp \"%1\" is no ADDRESS:PORT").arg(m_settings.tcp);
    m_thread.setObjectName(QStringLiteral("now playing"));
    m_worker = new NowPlayingWorker(m_settings.file, udp, tcp);
    // The worker has no parent so it can be moved to the thread; it is deleted on the thread's
    // finished signal.
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

NowPlayingOutputs::~NowPlayingOutputs() {
    // The lines handed on are written and sent, and a connection on its way has its few seconds, first.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->finish(); }, Qt::QueuedConnection);
    // Blocks until finish() has ended the loop: at once, or after the last TCP socket is gone,
    // about 3 s at most.
    m_thread.wait();
}

void NowPlayingOutputs::completed(const engine::Engine::Start& start) {
    // Only a completion of the last start handed on (same time, kind and key) counts, and only
    // when its fuller texts change the line, e.g. a title that had been cut short.
    if (!m_last || m_last->at != start.at || m_last->kind != start.kind || m_last->key != start.key) return;
    if (nowPlayingLine(*m_last, m_settings) == nowPlayingLine(start, m_settings)) return;
    started(start);
}

void NowPlayingOutputs::started(const engine::Engine::Start& start) {
    // Stored before the hand-off so that completed() can compare against it.
    m_last = start;
    const QString line = nowPlayingLine(start, m_settings);
    // The line travels by copy in the queued call; the engine's thread never touches the file or
    // the network.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, line] { worker->put(line); }, Qt::QueuedConnection);
}

} // namespace veltra::web
