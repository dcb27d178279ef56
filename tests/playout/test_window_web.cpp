// The Status page dialog (reached from Settings): what it writes to radio.ini's [Web] and web.token, that a
// token is shown in full only before it is kept, that an address other computers reach is refused without
// a token, and the one-time login link made by the page the station serves.
// With VELTRA_SHOTS set to a folder, the test also saves a picture of the dialog there.
#include "common/ini.h"
#include "playout/web/stationweb.h"
#include "playout/window/settingsdialogs.h"
#include "playout/window/webdialog.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

namespace veltra::playout::test {
namespace {

class WebWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        s.standard();
        s.open();
    }
    // Every text the dialog shows.
    QString shownTexts(QWidget& d) {
        // Line edits count only while visible, since a hidden field holds nothing the operator
        // sees; labels are all taken, visible or not, which makes the token check below stricter.
        QStringList texts;
        for (const QLineEdit* e : d.findChildren<QLineEdit*>())
            if (e->isVisible()) texts << e->text();
        for (const QLabel* l : d.findChildren<QLabel*>())
            texts << l->text();
        return texts.join(u'\n');
    }
    WindowStation s;
};

// Walks the dialog through refusing a reachable address without a token, confirming with a new
// token, reopening, cancelling and switching off, checking the callback, radio.ini's [Web] section
// and the token file at each step.
TEST_F(WebWindow, TheDialogWritesTheSectionAndKeepsTheTokenOutOfSight) {
    TwebSET& d = s.form->webDialog();
    QList<web::WebSettings> applied;
    d.applied = [&](const web::WebSettings& w) {
        applied << w;
        return QString();
    };
    const QString ini = s.installation.iniPath();
    const QString tokenFile = web::webTokenPath(s.installation.folder());

    d.show();
    EXPECT_FALSE(child<QCheckBox>(d, "enabled")->isChecked()) << "off by default";
    EXPECT_EQ(child<QLineEdit>(d, "address")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(child<QSpinBox>(d, "port")->value(), 8470);
    EXPECT_TRUE(child<QLabel>(d, "tokenstate")->text().startsWith(QStringLiteral("No token")));

    // Every address of the machine at the port's upper end: refused until a token is made.
    child<QCheckBox>(d, "enabled")->setChecked(true);
    child<QLineEdit>(d, "address")->setText(QStringLiteral("0.0.0.0"));
    child<QSpinBox>(d, "port")->setValue(65535);
    EXPECT_TRUE(child<QLabel>(d, "warning")->text().contains(QStringLiteral("needs a token")));
    // Confirm is refused: one message goes through the scripted prompts, the dialog stays open,
    // nothing is applied and radio.ini gets no [Web] section.
    child<QToolButton>(d, "SpeedButton2")->click();
    ASSERT_EQ(s.prompts.told.size(), 1);
    EXPECT_TRUE(s.prompts.told.last().contains(QStringLiteral("make a token first")));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_FALSE(IniFile(ini).hasSection(QStringLiteral("Web")));

    child<QPushButton>(d, "newtoken")->click();
    // The new token is read from its visible field, where it can be copied; its length must be at
    // least 43 characters.
    const QByteArray token = child<QLineEdit>(d, "tokenshown")->text().toLatin1();
    EXPECT_GE(token.size(), 43) << "shown in full before it is kept, to be copied";
    EXPECT_TRUE(child<QLineEdit>(d, "tokenshown")->isVisible());
    EXPECT_FALSE(QFile::exists(tokenFile)) << "nothing is written before Confirm";
    if (const QByteArray dir = qgetenv("VELTRA_SHOTS"); !dir.isEmpty())
        d.grab().save(QString::fromUtf8(dir) + QStringLiteral("/web-dialog.png"));
    // With a token now made, Confirm is accepted: the dialog closes and applies once with the
    // typed values, including the port's upper limit 65535.
    child<QToolButton>(d, "SpeedButton2")->click();
    EXPECT_FALSE(d.isVisible());
    ASSERT_EQ(applied.size(), 1);
    EXPECT_TRUE(applied[0].enabled);
    EXPECT_EQ(applied[0].address, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(applied[0].port, 65535);
    {
        const IniFile written(ini);
        EXPECT_EQ(written.readString(QStringLiteral("Web"), QStringLiteral("enabled")), QStringLiteral("1"));
        EXPECT_EQ(written.readString(QStringLiteral("Web"), QStringLiteral("address")), QStringLiteral("0.0.0.0"));
        EXPECT_EQ(written.readString(QStringLiteral("Web"), QStringLiteral("port")), QStringLiteral("65535"));
    }
    // The token goes only to the token file, followed by a newline, and the file's mode must leave
    // it readable and writable by its owner alone.
    EXPECT_FALSE(veltra::test::readAll(ini).contains(token)) << "the token is not in radio.ini";
    EXPECT_EQ(veltra::test::readAll(tokenFile), token + '\n');
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tokenFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Opened again: the token is stored, never shown in full.
    d.show();
    EXPECT_TRUE(child<QCheckBox>(d, "enabled")->isChecked());
    // No visible field or label holds the whole token; the state label shows its first four
    // characters.
    EXPECT_FALSE(shownTexts(d).contains(QString::fromLatin1(token)));
    EXPECT_TRUE(child<QLabel>(d, "tokenstate")->text().contains(QString::fromLatin1(token.left(4))));
    // Cancel writes nothing.
    child<QSpinBox>(d, "port")->setValue(9000);
    // Removing the token and changing the port, then cancelling: nothing is applied, the port
    // stays 65535 in radio.ini and the token file remains, so removal waits for Confirm.
    child<QPushButton>(d, "removetoken")->click();
    child<QToolButton>(d, "SpeedButton1")->click();
    EXPECT_EQ(applied.size(), 1);
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("Web"), QStringLiteral("port")), QStringLiteral("65535"));
    EXPECT_TRUE(QFile::exists(tokenFile));

    // This machine only at the port's lower end, the token removed, switched off.
    d.show();
    child<QCheckBox>(d, "enabled")->setChecked(false);
    child<QLineEdit>(d, "address")->setText(QStringLiteral("127.0.0.1"));
    child<QSpinBox>(d, "port")->setValue(1);
    child<QPushButton>(d, "removetoken")->click();
    child<QToolButton>(d, "SpeedButton2")->click();
    ASSERT_EQ(applied.size(), 2);
    EXPECT_FALSE(applied[1].enabled);
    EXPECT_EQ(applied[1].port, 1);
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("Web"), QStringLiteral("enabled")), QStringLiteral("0"));
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("Web"), QStringLiteral("port")), QStringLiteral("1"));
    EXPECT_FALSE(QFile::exists(tokenFile));

    // An address that is no address is refused while serving.
    d.show();
    // With serving on, "studio" is not taken as an address: the prompt says so, nothing is
    // applied, and Cancel then closes the dialog.
    child<QCheckBox>(d, "enabled")->setChecked(true);
    child<QLineEdit>(d, "address")->setText(QStringLiteral("studio"));
    child<QToolButton>(d, "SpeedButton2")->click();
    EXPECT_TRUE(s.prompts.told.last().contains(QStringLiteral("no address")));
    EXPECT_EQ(applied.size(), 2);
    child<QToolButton>(d, "SpeedButton1")->click();
}

TEST_F(WebWindow, TheLoginLinkComesFromThePageServed) {
    TwebSET& d = s.form->webDialog();
    std::unique_ptr<web::StationWeb> page;
    // The dialog asks makeLink for the link; while no page is served this returns an empty link
    // and an error, which the dialog shows in its problem label.
    d.makeLink = [&page](QString* error) {
        if (page) return page->loginLink(error);
        *error = QStringLiteral("The status page is not served: switch it on and confirm first.");
        return QString();
    };
    d.show();
    child<QPushButton>(d, "makelink")->click();
    EXPECT_TRUE(child<QLineEdit>(d, "link")->text().isEmpty());
    EXPECT_TRUE(child<QLabel>(d, "problem")->text().contains(QStringLiteral("not served")));

    QString error;
    // Port 0 lets the system choose a free port, read back through port() for the link check and
    // the requests.
    page = web::StationWeb::start(web::WebSettings{true, QStringLiteral("127.0.0.1"), 0}, s.installation.folder(),
                                  s.engine(), s.installation.historyPath(), {}, &error);
    ASSERT_TRUE(page) << error.toStdString();
    child<QPushButton>(d, "makelink")->click();
    const QString link = child<QLineEdit>(d, "link")->text();
    EXPECT_TRUE(link.startsWith(QStringLiteral("http://127.0.0.1:%1/login?once=").arg(page->port())))
        << link.toStdString();
    EXPECT_TRUE(child<QLabel>(d, "problem")->text().isEmpty());
    // The link works once.
    const auto status = [&page](const QByteArray& target) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, page->port());
        if (!socket.waitForConnected(5000)) return 0;
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        // Reads only until the first line ending arrives, which is enough for the status line.
        while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer.mid(9, 3).toInt();
    };
    // The path from "/login" on, sent to the page's own port by the lambda above.
    const QByteArray target = link.mid(link.indexOf(QStringLiteral("/login"))).toLatin1();
    // The first use answers 303 and the same link used again answers 401, so the link works once.
    EXPECT_EQ(status(target), 303);
    EXPECT_EQ(status(target), 401);
    child<QToolButton>(d, "SpeedButton1")->click();
    d.show();
    // Closing with SpeedButton1 clears the link, so reopening shows an empty field.
    EXPECT_TRUE(child<QLineEdit>(d, "link")->text().isEmpty()) << "a link is shown until the dialog closes";
    child<QToolButton>(d, "SpeedButton1")->click();
}

TEST_F(WebWindow, TheSettingsDialogOpensIt) {
    TForm1& f = s.form->settingsDialog();
    f.show();
    // As with Streaming, the queued check runs once the dialog Button5 opens is the active modal
    // widget, and rejecting it lets the click return.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->objectName(), QStringLiteral("webSET"));
        d->reject();
    });
    child<QPushButton>(f, "Button5")->click();
    // Closes the Settings dialog that show() left open.
    f.reject();
}

} // namespace
} // namespace veltra::playout::test
