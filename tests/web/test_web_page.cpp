// The real playout with its status page on, read by headless Chromium: the page shows the title on the
// air and, without a reload, the next one when it starts (a song or a jingle); what it shows is what the
// play log holds.
#include "support/tempdir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QByteArray httpGet(quint16 port, const QByteArray& target) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000)) return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return answer.startsWith("HTTP/1.1 200") && body > 0 ? answer.mid(body + 4) : QByteArray();
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The text of the element with `id` in a dumped DOM (no markup inside it).
QString textOf(const QString& dom, const QString& id) {
    const QRegularExpression re(QStringLiteral("id=\"%1\"[^>]*>([^<]*)<").arg(id));
    const QRegularExpressionMatch m = re.match(dom);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString unescape(QString text) {
    return text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
}

} // namespace

TEST(WebPage, ChromiumSeesTheAirAndItsNextStart) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) GTEST_SKIP() << "no chromium on this machine (scripts/setup.sh installs it)";

    veltra::test::TempFolder dir;
    const QString folder = dir.file(QStringLiteral("station"));
    QProcess demo;
    demo.start(QStringLiteral(VELTRA_TEST_BIN "/tools/veltra-demo"),
               {folder, QStringLiteral("--days"), QStringLiteral("1"), QStringLiteral("--break-in"),
                QStringLiteral("30")});
    ASSERT_TRUE(demo.waitForFinished(120'000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().constData();
    const quint16 port = freePort();
    {
        QFile ini(folder + QStringLiteral("/radio.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Web]\nenabled=1\naddress=127.0.0.1\nport=" + QByteArray::number(port) + "\n");
    }

    QProcess playout;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELTRA_OUTPUT"), QStringLiteral("null"));
    playout.setProcessEnvironment(env);
    playout.setWorkingDirectory(folder);
    playout.start(QStringLiteral(VELTRA_TEST_BIN "/playout/app/playout"), {});
    ASSERT_TRUE(playout.waitForStarted(10'000));

    // Until the first song is on the air (at most 30 s).
    QJsonObject now;
    for (int i = 0; i < 150 && now.value(QStringLiteral("onAir")).isUndefined(); ++i) {
        QThread::msleep(200);
        const QJsonObject o = QJsonDocument::fromJson(httpGet(port, "/api/now")).object();
        if (o.value(QStringLiteral("onAir")).isObject()) now = o;
    }
    ASSERT_TRUE(now.value(QStringLiteral("onAir")).isObject()) << "playout did not serve a song on the air";
    const QString first = now[QStringLiteral("onAir")][QStringLiteral("title")].toString();

    // The page, read once it has seen one more start come live (the demonstration's songs last about a
    // minute); Chromium ends on its own when the page is at rest, or is stopped after 180 s.
    QProcess browser;
    browser.start(chromium,
                  {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                   QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                   QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                   QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                   QStringLiteral("--user-data-dir=") + dir.file(QStringLiteral("chromium")),
                   QStringLiteral("--virtual-time-budget=3000"), QStringLiteral("--dump-dom"),
                   QStringLiteral("http://127.0.0.1:%1/?closeAfterStarts=1").arg(port)});
    const bool ended = browser.waitForFinished(180'000);
    if (!ended) browser.kill();
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    // The play log is written on a thread of its own: a moment may pass before the last start is in it.
    const QString shown = unescape(textOf(dom, QStringLiteral("onair-title")));
    QStringList logged;
    for (int i = 0; i < 25 && !logged.contains(shown); ++i) {
        if (i > 0) QThread::msleep(200);
        logged.clear();
        const QByteArray plays = httpGet(port, "/api/plays?date=today&order=desc&limit=5");
        for (const QJsonValue& p :
             QJsonDocument::fromJson(plays).object().value(QStringLiteral("plays")).toArray())
            logged << p[QStringLiteral("title")].toString();
    }
    playout.kill();
    playout.waitForFinished(10'000);
    ASSERT_TRUE(ended) << "Chromium did not finish";

    // The titles the page saw on the air, in order: the first one, then the start that came live.
    QStringList seen;
    const QString list = dom.mid(dom.indexOf(QStringLiteral("id=\"seen\"")));
    const QRegularExpression item(QStringLiteral("<li>([^<]*)</li>"));
    for (auto it = item.globalMatch(list.left(list.indexOf(QStringLiteral("</ol>")))); it.hasNext();)
        seen << unescape(it.next().captured(1));
    // The page loads a few seconds after the poll above: a jingle that was on top then may have ended, and
    // the song beneath it be the first thing the page shows.
    ASSERT_GE(seen.size(), 2) << dom.toStdString() << "\nfirst polled: " << first.toStdString();
    EXPECT_EQ(shown.toStdString(), seen.last().toStdString()) << "the title on air is the new start";
    EXPECT_EQ(textOf(dom, QStringLiteral("link")).toStdString(), "closed") << "it came through the events";

    // The play log holds both, the newer start first, with their titles as the page shows them (Greek too).
    // A jingle over the first song may lie between them.
    ASSERT_GE(logged.size(), 2);
    EXPECT_GE(logged.indexOf(shown), 0) << logged.join(u'|').toStdString();
    EXPECT_GT(logged.indexOf(seen.first()), logged.indexOf(shown)) << logged.join(u'|').toStdString();
}
