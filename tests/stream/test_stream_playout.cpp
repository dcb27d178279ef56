// The real playout program streaming while its stream server goes away: a peer that takes the source's
// login and closes the connection at once (again and again), and a real Icecast 2 server stopped under a
// connected stream and started again. playout stays on the air (it runs, its play log goes on), errors.log
// says the stream is reconnecting (once), and the stream comes back by itself.
#include "stream/icecast.h"
#include "support/playoutprocess.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace veltra::test {
namespace {

using veltra::stream::test::IcecastServer;
using veltra::stream::test::kSourcePassword;

// A peer on 127.0.0.1 that answers every request (the source's login, its title updates) with
// "HTTP/1.0 200 OK" and then closes the connection; counts the logins (the requests with the password).
class ClosingPeer {
  public:
    ClosingPeer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_socket, 8), 0);
        EXPECT_EQ(::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len), 0);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ClosingPeer() {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }
    int logins() const { return m_logins; }

  private:
    void run() {
        while (!m_stop) {
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // The request's head, then the answer a server that takes the login gives, then the end.
            QByteArray head;
            char buf[1024];
            while (!head.contains("\r\n\r\n")) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, n);
            }
            if (head.contains("\r\n\r\n")) {
                static const char ok[] = "HTTP/1.0 200 OK\r\n\r\n";
                const bool login = (head.startsWith("SOURCE ") || head.startsWith("PUT ")) &&
                                   head.contains("\r\nAuthorization: ");
                if (::send(c, ok, sizeof ok - 1, MSG_NOSIGNAL) == ssize_t(sizeof ok - 1) && login) ++m_logins;
            }
            ::close(c);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_logins{0};
    std::thread m_thread;
};

// Waits until a listener of the mount gets audio from the server; false when not in ms.
bool mountHeard(const IcecastServer& server, const QString& mount, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const auto heard = veltra::stream::test::listen(server.port(), mount, 1500);
        if (heard.answered && heard.audio.size() > 4000) return true;
        QThread::msleep(200);
    }
    return false;
}

// Runs for ms while checking that the program runs; the plays logged meanwhile.
int playsDuring(PlayoutProcess& playout, int ms) {
    const int before = playout.plays();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && playout.running())
        QThread::msleep(200);
    return playout.plays() - before;
}

TEST(StreamPeerGoesAway, APeerThatTakesTheLoginAndClosesNeverStopsTheAir) {
    ClosingPeer peer;
    PlayoutInstallation station;
    station.stream(peer.port(), QStringLiteral("/live"), QStringLiteral("secret"));
    PlayoutProcess playout(station.folder());
    ASSERT_TRUE(playout.waitForPlays(1, 20000)) << playout.ending().toStdString();

    const int plays = playsDuring(playout, 20000);
    ASSERT_TRUE(playout.running()) << "playout ended: " << playout.ending().toStdString();
    EXPECT_GE(plays, 2) << "the air goes on";
    std::printf("%d logins in 20 s\n", peer.logins());
    EXPECT_GE(peer.logins(), 3)
        << "the stream logged in, was dropped and came back by itself, again and again";
    EXPECT_LE(peer.logins(), 12) << "after pauses of 1 s, 2 s, then 3 s: no storm of logins";
    EXPECT_EQ(playout.errors().count(QStringLiteral("Stream: reconnecting: ")), 1)
        << "said once, not at every drop: " << playout.errors().toStdString();
    EXPECT_FALSE(playout.errors().contains(QStringLiteral("connected again")));
    playout.stop();
}

TEST(StreamPeerGoesAway, IcecastStoppedUnderAConnectedStreamNeverStopsTheAir) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    PlayoutInstallation station;
    station.stream(server.port(), QStringLiteral("/station"), QString::fromLatin1(kSourcePassword));
    PlayoutProcess playout(station.folder());
    ASSERT_TRUE(playout.waitForPlays(1, 20000)) << playout.ending().toStdString();
    ASSERT_TRUE(mountHeard(server, QStringLiteral("/station"), 15000)) << server.log().toStdString();

    server.stop();
    const int playsWhileAway = playsDuring(playout, 15000);
    ASSERT_TRUE(playout.running()) << "playout ended: " << playout.ending().toStdString();
    EXPECT_GE(playsWhileAway, 2) << "the air goes on without the server";
    EXPECT_TRUE(playout.waitForError(QStringLiteral("Stream: reconnecting: "), 5000))
        << playout.errors().toStdString();

    ASSERT_TRUE(server.start());
    EXPECT_TRUE(mountHeard(server, QStringLiteral("/station"), 20000)) << "the stream came back by itself";
    EXPECT_TRUE(playout.waitForError(QStringLiteral("Stream: connected again"), 20000))
        << playout.errors().toStdString();
    EXPECT_GE(playsDuring(playout, 6000), 1) << "the air goes on after the server's return";
    ASSERT_TRUE(playout.running()) << "playout ended: " << playout.ending().toStdString();
    EXPECT_EQ(playout.errors().count(QStringLiteral("Stream: reconnecting: ")), 1)
        << playout.errors().toStdString();
    playout.stop();
}

} // namespace
} // namespace veltra::test
