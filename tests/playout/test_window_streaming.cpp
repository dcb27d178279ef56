// The Streaming dialog (reached from Settings) and the stream's status in the window: what the dialog
// writes to radio.ini and stream.pass, that a stored password is never shown, and the status line.
// With VELTRA_SHOTS set to a folder, the test also saves pictures of both there.
#include "audio/streamconfig.h"
#include "common/ini.h"
#include "playout/engine/streaming.h"
#include "playout/window/messageline.h"
#include "playout/window/settingsdialogs.h"
#include "playout/window/streamingdialog.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

namespace veltra::playout::test {
namespace {

// Saves a picture only when the VELTRA_SHOTS environment variable names a folder; with it unset or
// empty nothing is grabbed, so no check in these tests depends on the pictures.
void shot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("VELTRA_SHOTS");
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(name));
}

// gtest builds a new fixture for each TEST_F, so each test gets its own temporary installation
// with the standard station and the window open at the default start, and files written by one
// test never reach another.
class StreamingWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        s.standard();
        s.open();
    }
    WindowStation s;
};

// Fills one new stream and confirms it, then checks the three places the result lands: the applied
// callback, the settings read back from radio.ini and the separate password file.
TEST_F(StreamingWindow, TheDialogWritesTheStreamsAndKeepsThePasswordOutOfSight) {
    TstreamSET& d = s.form->streamingDialog();
    audio::StreamingSettings applied;
    int appliedCount = 0;
    // Counting the calls lets the Cancel step further down show that nothing is handed on.
    d.applied = [&](const audio::StreamingSettings& a) {
        applied = a;
        ++appliedCount;
    };
    d.show();
    // With no stream in the list the server field is disabled; add creates a stream so the fields
    // below have something to fill.
    EXPECT_FALSE(child<QWidget>(d, "server")->isEnabled()); // no stream yet
    child<QPushButton>(d, "add")->click();
    child<QLineEdit>(d, "server")->setText(QStringLiteral("icecast.example.org"));
    child<QSpinBox>(d, "port")->setValue(8002);
    child<QLineEdit>(d, "password")->setText(QStringLiteral("s3cret"));
    child<QComboBox>(d, "format")->setCurrentIndex(1); // Ogg Vorbis
    child<QLineEdit>(d, "name")->setText(QStringLiteral("Radio Test"));
    child<QLineEdit>(d, "genre")->setText(QStringLiteral("Pop"));
    child<QCheckBox>(d, "breaktitles")->setChecked(false);
    shot(d, "streaming-dialog.png");
    // SpeedButton2 confirms and SpeedButton1 cancels, as the steps below show: only the confirm
    // raises appliedCount.
    child<QToolButton>(d, "SpeedButton2")->click();

    ASSERT_EQ(appliedCount, 1);
    ASSERT_EQ(applied.streams.size(), 1);
    EXPECT_EQ(applied.streams[0].server, QStringLiteral("icecast.example.org"));
    EXPECT_EQ(applied.streams[0].format, audio::StreamFormat::Ogg);
    // The mount is not typed in; choosing Ogg gives "/live.ogg".
    EXPECT_EQ(applied.streams[0].mount, QStringLiteral("/live.ogg"));
    EXPECT_FALSE(applied.breakTitles);
    IniFile ini(s.installation.iniPath());
    // The settings read back from radio.ini must equal the applied ones field by field, so the
    // file and the callback agree.
    EXPECT_EQ(audio::readStreamingSettings(ini), applied);
    const QByteArray text = veltra::test::readAll(s.installation.iniPath());
    // The raw text of radio.ini must not hold the password; it is read back only from the password
    // file, as a list with one entry per stream.
    EXPECT_FALSE(text.contains("s3cret"));
    QString error;
    EXPECT_EQ(audio::readStreamPasswords(s.installation.folder(), &error),
              QStringList{QStringLiteral("s3cret")});

    // Opened again: the password is stored, not shown; Cancel writes nothing.
    d.show();
    // Reopened, the field is empty although a password is stored; the placeholder says one is kept
    // and the echo mode masks anything typed.
    EXPECT_EQ(child<QLineEdit>(d, "password")->text(), QString());
    EXPECT_TRUE(child<QLineEdit>(d, "password")->placeholderText().contains(QStringLiteral("stored")));
    EXPECT_EQ(child<QLineEdit>(d, "password")->echoMode(), QLineEdit::Password);
    child<QLineEdit>(d, "server")->setText(QStringLiteral("elsewhere"));
    // Cancel after editing the server: appliedCount stays 1 and radio.ini still reads back as the
    // first applied settings.
    child<QToolButton>(d, "SpeedButton1")->click();
    EXPECT_EQ(appliedCount, 1);
    EXPECT_EQ(audio::readStreamingSettings(IniFile(s.installation.iniPath())), applied);

    // Confirmed without typing: the stored password stays.
    d.show();
    // Confirming with the password field left empty keeps the stored password instead of replacing
    // it with an empty one.
    child<QToolButton>(d, "SpeedButton2")->click();
    EXPECT_EQ(audio::readStreamPasswords(s.installation.folder(), &error),
              QStringList{QStringLiteral("s3cret")});
}

TEST_F(StreamingWindow, APasswordFileOthersCanReadIsNamedAndKept) {
    QString error;
    ASSERT_TRUE(audio::writeStreamPasswords(s.installation.folder(), {QStringLiteral("keep")}, &error));
    ::chmod(QFile::encodeName(audio::streamPasswordPath(s.installation.folder())).constData(), 0644);
    TstreamSET& d = s.form->streamingDialog();
    d.show();
    EXPECT_TRUE(child<QLabel>(d, "problem")->text().contains(QStringLiteral("can be read by other users")));
    child<QPushButton>(d, "add")->click();
    // Confirming a new stream with an empty password still leaves the file's content as it was:
    // "keep" and a newline.
    child<QToolButton>(d, "SpeedButton2")->click();
    EXPECT_EQ(veltra::test::readAll(audio::streamPasswordPath(s.installation.folder())),
              QByteArray("keep\n"));
}

TEST_F(StreamingWindow, TheSettingsDialogOpensStreaming) {
    TForm1& f = s.form->settingsDialog();
    f.show();
    // The check is queued with a zero timer so that it runs once the Streaming dialog is up as the
    // active modal widget; rejecting it lets the click on Button4 return.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->objectName(), QStringLiteral("streamSET"));
        d->reject();
    });
    child<QPushButton>(f, "Button4")->click();
    shot(f, "settings-dialog.png");
}

TEST_F(StreamingWindow, TheStatusBesideTheLightsSaysWhatTheStreamDoes) {
    auto* status = child<QLabel>(*s.form, "streamStatus");
    EXPECT_FALSE(status->isVisible()); // no streaming on this window
    // A real Streaming object, local to the test, so the window is given nullptr before the test
    // ends and the object is destroyed.
    engine::Streaming streaming(s.installation.folder());
    s.form->setStreaming(&streaming);
    s.form->refresh();
    EXPECT_FALSE(status->isVisible()); // no stream configured
    QString error;
    // A password is stored first, one line for the one stream applied below.
    ASSERT_TRUE(audio::writeStreamPasswords(s.installation.folder(), {QStringLiteral("x")}, &error));
    audio::StreamingSettings settings;
    audio::StreamConfig c;
    c.enabled = true;
    c.server = QStringLiteral("127.0.0.1");
    c.port = 9; // nothing listens: the stream keeps trying
    settings.streams = {c};
    streaming.apply(settings);
    QElapsedTimer t;
    t.start();
    // Polls real time for up to 3 s in 20 ms steps, sleeping without processing events, so the
    // status must change without this thread's event loop.
    while (t.elapsed() < 3000 && !streaming.statusLine().contains(QStringLiteral("reconnecting")))
        QThread::msleep(20);
    // The fixture turns the window's own timer off, so the labels only take the stream's state
    // when refresh is called.
    s.form->refresh();
    EXPECT_TRUE(status->isVisibleTo(s.form.get()));
    EXPECT_EQ(status->text(), QStringLiteral("Stream: reconnecting"));
    EXPECT_EQ(child<QLabel>(*s.form, "streamReason")->text(), QStringLiteral("no server"));
    EXPECT_TRUE(status->toolTip().contains(QStringLiteral("127.0.0.1:9 does not answer")))
        << status->toolTip().toStdString();
    // The message line (and errors.log) says it once, however often the stream tries again.
    EXPECT_EQ(s.form->messageLine().text(), "10:01:00  Stream: reconnecting: 127.0.0.1:9 does not answer");
    // After 1.5 s more of retries and a second refresh, one unacknowledged message remains, so
    // retries do not add new lines.
    QThread::msleep(1500);
    s.form->refresh();
    EXPECT_EQ(s.form->messageLine().unacknowledged(), 1);
    s.form->show();
    shot(*s.form, "window-stream-status.png");
    s.form->setStreaming(nullptr);
}

// The engine's starts carry the artist of a song and the customer of a commercial, so that the streams'
// title is "artist - title" for both.
TEST(StreamingStarts, SongsAndCommercialsAreTitledWithTheirArtist) {
    WindowStation s;
    s.standard();
    // Starting at 10:04:50, 25 s of virtual time run into the break of 10:05, so the starts
    // include the song on air and then commercials.
    s.open(at(10, 4, 50));
    QStringList titles;
    audio::StreamingSettings settings;
    // Each start is turned into a stream title with default streaming settings and kept in order.
    s.engine().onStart = [&](const engine::Engine::Start& st) {
        titles << engine::Streaming::titleFor(st, settings);
    };
    s.run(25000);
    ASSERT_GE(titles.size(), 2) << titles.join(u'|').toStdString();
    // The pattern accepts any song number, as the check does not fix which of the four songs is on
    // air at 10:04:50.
    EXPECT_TRUE(titles.first().contains(QRegularExpression(QStringLiteral("^Artist \\d - Song \\d$"))))
        << titles.join(u'|').toStdString();
    // The spot's customer, stored as its artist in the fixture, comes before its title, as for a
    // song.
    EXPECT_TRUE(titles.contains(QStringLiteral("Customer 0 - Spot 0"))) << titles.join(u'|').toStdString();
}

} // namespace
} // namespace veltra::playout::test
