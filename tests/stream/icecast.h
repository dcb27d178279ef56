// A throwaway Icecast 2 server for the stream tests, and a listener that reads a mount back.
//
// The server: its own icecast.xml in a temporary folder, on a free port of 127.0.0.1, source password
// "hackme"; started as the test's user (as root, icecast insists on changing to another user: then it runs
// as nobody). stop() and start() again keep the folder and the port, so a test can take the server away and
// bring it back.
//
// The listener: an HTTP GET of the mount with "Icy-MetaData: 1", read for a given time; the ICY titles
// (MP3) are taken out of the audio bytes; decode() turns the bytes into 44.1 kHz... stereo 16-bit samples
// (MP3 through mpg123, Ogg through vorbisfile, whose comments give the titles of an Ogg stream).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <mpg123.h>
#include <unistd.h>
#include <vector>
#include <vorbis/vorbisfile.h>

namespace veltra::stream::test {

inline constexpr const char* kSourcePassword = "hackme";

class IcecastServer {
  public:
    IcecastServer() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        QDir(m_dir.path()).mkpath(QStringLiteral("log"));
        if (::geteuid() == 0) {
            QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777));
            QFile::setPermissions(m_dir.path() + "/log", QFileDevice::Permissions(0x7777));
        }
        const QString security =
            ::geteuid() == 0 ? QStringLiteral("<security><chroot>0</chroot><changeowner><user>nobody</user>"
                                              "<group>nogroup</group></changeowner></security>")
                             : QString();
        QFile xml(m_dir.filePath(QStringLiteral("icecast.xml")));
        xml.open(QIODevice::WriteOnly);
        xml.write(
            QStringLiteral(
                "<icecast><limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>"
                "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
                "<source-timeout>10</source-timeout><burst-size>0</burst-size></limits>"
                "<authentication><source-password>%1</source-password><admin-user>admin</admin-user>"
                "<admin-password>%1</admin-password></authentication><hostname>127.0.0.1</hostname>"
                "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                "<fileserve>1</fileserve><paths><basedir>%3</basedir><logdir>%3/log</logdir>"
                "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin"
                "</adminroot></paths>%4"
                // Every mount's metadata in UTF-8, as the manual tells the engineer to set it: an MP3
                // mount's titles are otherwise turned into ISO-8859-1, every Greek letter a "&#917;".
                "<mount type=\"default\"><charset>UTF-8</charset></mount><logging><accesslog>access.log</accesslog><errorlog>error.log"
                "</errorlog><loglevel>3</loglevel></logging></icecast>")
                .arg(QString::fromLatin1(kSourcePassword))
                .arg(m_port)
                .arg(m_dir.path(), security)
                .toUtf8());
    }
    ~IcecastServer() { stop(); }

    int port() const { return m_port; }

    // Starts the server and waits until it answers (at most 10 s).
    bool start() {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("icecast2"),
                        {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("icecast.xml"))});
        if (!m_process.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (s.waitForConnected(200)) return true;
            QThread::msleep(50);
        }
        return false;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString log() const {
        QFile f(m_dir.filePath(QStringLiteral("log/error.log")));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // The body of a GET of path (the status page "/status-json.xsl"), empty when nothing answers.
    QByteArray get(const QString& path) const {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (!s.waitForConnected(2000)) return {};
        s.write(QStringLiteral("GET %1 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n").arg(path).toUtf8());
        QByteArray all;
        while (s.waitForReadyRead(2000))
            all += s.readAll();
        all += s.readAll();
        const qsizetype body = all.indexOf("\r\n\r\n");
        return body < 0 ? QByteArray() : all.mid(body + 4);
    }

  private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

struct Heard {
    QByteArray audio;   // the stream's bytes, ICY metadata taken out
    QStringList titles; // ICY titles in the order they came
    bool answered = false;
};

// Listens to a mount for ms milliseconds.
inline Heard listen(int port, const QString& mount, int ms) {
    Heard h;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(2000)) return h;
    s.write(
        QStringLiteral("GET %1 HTTP/1.0\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n").arg(mount).toUtf8());
    QByteArray raw;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        s.waitForReadyRead(50);
        raw += s.readAll();
    }
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) return h;
    const QByteArray head = raw.left(end);
    h.answered = head.startsWith("HTTP/1.0 200") || head.startsWith("HTTP/1.1 200");
    int metaint = 0;
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("icy-metaint:")) metaint = line.mid(12).trimmed().toInt();
    const QByteArray body = raw.mid(end + 4);
    if (metaint <= 0) {
        h.audio = body;
        return h;
    }
    qsizetype at = 0;
    while (at < body.size()) {
        h.audio += body.mid(at, metaint);
        at += metaint;
        if (at >= body.size()) break;
        const int len = static_cast<unsigned char>(body[at]) * 16;
        const QByteArray meta = body.mid(at + 1, len);
        at += 1 + len;
        const qsizetype from = meta.indexOf("StreamTitle='");
        if (from >= 0) {
            const qsizetype to = meta.indexOf("';", from);
            const QString title = QString::fromUtf8(meta.mid(from + 13, to - from - 13));
            if (h.titles.isEmpty() || h.titles.last() != title) h.titles << title;
        }
    }
    return h;
}

// MP3 bytes to interleaved stereo 16-bit samples; rate gets the stream's rate.
inline std::vector<int16_t> decodeMp3(const QByteArray& bytes, long* rate = nullptr) {
    std::vector<int16_t> out;
    mpg123_handle* m = mpg123_new(nullptr, nullptr);
    mpg123_param(m, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(m);
    for (long r : {22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(m, r, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(m);
    mpg123_feed(m, reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    std::vector<unsigned char> buf(65536);
    while (true) {
        size_t done = 0;
        const int r = mpg123_read(m, buf.data(), buf.size(), &done);
        const auto* s = reinterpret_cast<const int16_t*>(buf.data());
        out.insert(out.end(), s, s + done / 2);
        if (r == MPG123_NEW_FORMAT) {
            long rr = 0;
            int ch = 0, enc = 0;
            mpg123_getformat(m, &rr, &ch, &enc);
            if (rate) *rate = rr;
            continue;
        }
        if (r != MPG123_OK) break;
    }
    mpg123_delete(m);
    return out;
}

struct MemoryFile {
    const QByteArray* bytes;
    qsizetype at = 0;
};

// Ogg Vorbis bytes to interleaved stereo 16-bit samples; titles gets the TITLE comment of every link.
inline std::vector<int16_t> decodeOgg(const QByteArray& bytes, QStringList* titles = nullptr,
                                      long* rate = nullptr) {
    std::vector<int16_t> out;
    MemoryFile mem{&bytes};
    ov_callbacks cb{};
    cb.read_func = [](void* ptr, size_t size, size_t n, void* src) -> size_t {
        auto* f = static_cast<MemoryFile*>(src);
        const size_t want = size * n;
        const size_t have = size_t(f->bytes->size() - f->at);
        const size_t k = std::min(want, have);
        std::memcpy(ptr, f->bytes->constData() + f->at, k);
        f->at += qsizetype(k);
        return size ? k / size : 0;
    };
    OggVorbis_File vf;
    if (ov_open_callbacks(&mem, &vf, nullptr, 0, cb) != 0) return out;
    std::vector<char> buf(65536);
    while (true) {
        int link = 0;
        const long n = ov_read(&vf, buf.data(), int(buf.size()), 0, 2, 1, &link);
        if (n == OV_HOLE) continue;
        if (n <= 0) break;
        // An unseekable stream reports every link as link 0: the comments tell the links apart.
        (void)link;
        if (rate) *rate = ov_info(&vf, -1)->rate;
        if (titles)
            if (const char* t = vorbis_comment_query(ov_comment(&vf, -1), "TITLE", 0))
                if (titles->isEmpty() || titles->last() != QString::fromUtf8(t))
                    *titles << QString::fromUtf8(t);
        const auto* s = reinterpret_cast<const int16_t*>(buf.data());
        out.insert(out.end(), s, s + n / 2);
    }
    ov_clear(&vf);
    return out;
}

} // namespace veltra::stream::test
