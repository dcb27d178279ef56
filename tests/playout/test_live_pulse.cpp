// The live-input dialog's search against a real sound server: the operator moves the volume of one
// capture source with the system's mixer (pactl here) and the search stops on that connection.
#include "audio/livemixer.h"
#include "playout/window/extmix.h"
#include "playout/window/onair.h"
#include "support/tempdir.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace veltra::playout::test {
namespace {

QString pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(LiveSearchOnTheServer, FindsTheSourceWhoseVolumeTheOperatorMoves) {
    ServerLiveInput live;
    ASSERT_TRUE(live.waitConnected(3000));
    audio::SoundCardMixer names;
    ASSERT_TRUE(names.waitConnected(3000));
    const int lineIn = names.connectionOf(QStringLiteral("line_in"));
    ASSERT_GE(lineIn, 0); // the first capture source: connection 0, which the search must reach too
    pactl({QStringLiteral("set-source-volume"), QStringLiteral("line_in"), QStringLiteral("50%")});
    QTest::qWait(200);

    engine::PlayoutSettings settings;
    settings.mute = false;
    settings.mixtype = 0;
    extmix dialog(settings, live);
    dialog.show();
    dialog.searchClick();
    QTest::qWait(300); // the search goes round the connections
    EXPECT_TRUE(dialog.searching());
    pactl({QStringLiteral("set-source-volume"), QStringLiteral("line_in"), QStringLiteral("80%")});
    QElapsedTimer t;
    t.start();
    while (dialog.searching() && t.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_FALSE(dialog.searching());
    EXPECT_EQ(dialog.findChild<QSpinBox*>(QStringLiteral("mixtype"))->value(), lineIn);
    EXPECT_EQ(settings.mixtype, lineIn);
    EXPECT_FALSE(settings.mute);
    dialog.confirmClick();
    pactl({QStringLiteral("set-source-volume"), QStringLiteral("line_in"), QStringLiteral("100%")});
}

} // namespace
} // namespace veltra::playout::test
