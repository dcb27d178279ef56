// The now-playing outputs: the line of each kind of start under its template, and the real outputs (a
// file replaced at every start, a UDP and a TCP listener on a loopback address) receiving the lines.
#include "common/ini.h"
#include "common/recordfile.h"
#include "playout/web/nowplaying.h"
#include "support/tempdir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::web;

namespace {

// The start falls on 2026-12-14 at 36,000,000 ms, that is 10:00:00. Kind 0 is a song, 1 a
// commercial and 2 a jingle.
engine::Engine::Start start(quint8 kind, qint32 key, const QString& title, const QString& artist) {
    return engine::Engine::Start{engine::LocalTime{QDate(2026, 12, 14), 36'000'000}, kind, key, title,
                                 artist};
}

// Lets the event loop run until `done` or 10 s.
template <typename F> bool until(F done) {
    // Runs events in 20 ms slices until `done` holds or 10 s pass. It returns `done()` once more,
    // so a condition met on the last pass still counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

// The default template gives "artist - title" and drops the separator when there is no artist. A
// commercial template replaces the line; a jingle still takes the song template.
TEST(NowPlaying, TheLineOfEachStart) {
    struct Case {
        const char* name;
        QString ini;
        engine::Engine::Start start;
        QString line;
    };
    const Case cases[] = {
        {"a song, the default", "",
         start(0, 7, QStringLiteral("Θάλασσα πλατιά"), QStringLiteral("Νίκος Αμπελάς")),
         QStringLiteral("Νίκος Αμπελάς - Θάλασσα πλατιά")},
        {"no artist: the separator goes too", "", start(0, 7, QStringLiteral("Summer Roads"), {}),
         QStringLiteral("Summer Roads")},
        {"no artist after the title", "template={title} / {artist}\n",
         start(0, 7, QStringLiteral("Summer Roads"), {}), QStringLiteral("Summer Roads")},
        {"a commercial shows the station", "template commercial=VELTRA FM 101.5\n",
         start(1, 21, QStringLiteral("Garage Service"), QStringLiteral("Kostas Motors")),
         QStringLiteral("VELTRA FM 101.5")},
        {"a jingle under the song template", "template commercial=VELTRA FM\n",
         start(2, 31, QStringLiteral("Station ID"), {}), QStringLiteral("Station ID")},
        {"every placeholder", "template={kind} {key}: {title} ({artist})\n",
         start(0, 12, QStringLiteral("Blue Hour"), QStringLiteral("Mara Vale")),
         QStringLiteral("song 12: Blue Hour (Mara Vale)")},
        {"a line break in a title stays one line", "",
         start(0, 1, QStringLiteral("Two\nLines"), QStringLiteral("A")), QStringLiteral("A - Two Lines")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veltra::test::TempFolder dir;
        // The section header is prefixed, so each case's text holds only its settings lines.
        writeFileAtomically(dir.file(QStringLiteral("radio.ini")), ("[Now Playing]\n" + c.ini).toUtf8());
        const NowPlayingSettings settings =
            readNowPlayingSettings(IniFile(dir.file(QStringLiteral("radio.ini"))), dir.path());
        // Compared as std::string so that a failure shows both lines as text.
        EXPECT_EQ(nowPlayingLine(c.start, settings).toStdString(), c.line.toStdString());
    }
}

// Port 0 lets the system pick free loopback ports; radio.ini then names those ports.
TEST(NowPlaying, AFileAndUdpAndTcpListenersGetEachLine) {
    veltra::test::TempFolder dir;
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, 0));
    QByteArray tcpBytes;
    QList<QTcpSocket*> peers;
    // Every pending connection is taken and its bytes gathered into one buffer. The sockets are
    // listed so they can be deleted at the end.
    QObject::connect(&tcp, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = tcp.nextPendingConnection()) {
            peers << s;
            QObject::connect(s, &QTcpSocket::readyRead, [s, &tcpBytes] { tcpBytes += s->readAll(); });
        }
    });
    writeFileAtomically(
        dir.file(QStringLiteral("radio.ini")),
        QStringLiteral("[Now Playing]\nfile=nowplaying.txt\nudp=127.0.0.1:%1\ntcp=127.0.0.1:%2\n")
            .arg(udp.localPort())
            .arg(tcp.serverPort())
            .toUtf8());
    const NowPlayingSettings settings =
        readNowPlayingSettings(IniFile(dir.file(QStringLiteral("radio.ini"))), dir.path());
    // A relative file name is resolved against the folder given to readNowPlayingSettings.
    EXPECT_EQ(settings.file, dir.file(QStringLiteral("nowplaying.txt")));
    const QString file = settings.file;
    auto outputs = std::make_unique<NowPlayingOutputs>(settings);
    // An empty problem means all three outputs took their settings.
    EXPECT_EQ(outputs->problem(), QString());

    outputs->started(start(0, 1, QStringLiteral("Θάλασσα πλατιά"), QStringLiteral("Νίκος Αμπελάς")));
    QList<QByteArray> datagrams;
    // Drains every pending datagram, each sized exactly, and returns how many have arrived so far.
    const auto readUdp = [&] {
        while (udp.hasPendingDatagrams()) {
            QByteArray d(int(udp.pendingDatagramSize()), '\0');
            udp.readDatagram(d.data(), d.size());
            datagrams << d;
        }
        return datagrams.size();
    };
    // Both listeners must have the first line before the second start, so the order of arrival is
    // fixed.
    ASSERT_TRUE(until([&] { return readUdp() == 1 && tcpBytes.endsWith('\n'); }));
    outputs->started(start(0, 2, QStringLiteral("Blue Hour"), QStringLiteral("Mara Vale")));
    ASSERT_TRUE(until([&] { return readUdp() == 2 && tcpBytes.count('\n') == 2; }));
    outputs.reset(); // the file is written before the outputs end

    EXPECT_EQ(datagrams, (QList<QByteArray>{"Νίκος Αμπελάς - Θάλασσα πλατιά\n", "Mara Vale - Blue Hour\n"}));
    EXPECT_EQ(tcpBytes, QByteArray("Νίκος Αμπελάς - Θάλασσα πλατιά\nMara Vale - Blue Hour\n"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Mara Vale - Blue Hour\n")) << "the last start, whole";
    qDeleteAll(peers);
}

// Only a UDP output is set, and its host is no address; the problem text must name the setting as
// written.
TEST(NowPlaying, AnAddressThatIsNoAddressIsSaid) {
    NowPlayingSettings settings;
    settings.udp = QStringLiteral("rds-encoder:9000");
    const NowPlayingOutputs outputs(settings);
    EXPECT_TRUE(outputs.problem().contains(QStringLiteral("rds-encoder:9000")));
}
