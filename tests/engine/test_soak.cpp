// The soak program's station: the virtual output lost and back (the fault the soak injects), and two
// days of the soak itself with every fault, judged by its own table.
#include "station.h"

#include <QProcess>
#include <QRegularExpression>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

// The sound output goes away under a playing song and comes back 30 s later: the air is silent while it
// is gone, the operator's output reports the loss, and the song plays on within two seconds of its
// return.
TEST(SoakOutputLost, TheSongPlaysOnWithinTwoSecondsOfTheOutputsReturn) {
    Station s;
    s.track(1, 120, 440);
    s.dayFile(QDate(2026, 12, 14), DayKind::Music, {s.record(1, 10, 0)});
    VirtualStation& v = s.start(at(10, 0));
    v.run(10000);
    ASSERT_GT(s.power(440, 5, 10), 0.2) << "the song plays before the loss";
    v.output().setLost(true);
    v.run(1000);
    EXPECT_TRUE(v.engine().gen().deviceLost());
    v.run(29000);
    v.output().setLost(false);
    v.run(10000);
    EXPECT_LT(s.power(440, 10.2, 40), 0.001) << "nothing plays while the output is gone";
    EXPECT_GT(s.power(440, 42, 50), 0.2) << "the song plays on after the output's return";
    EXPECT_FALSE(v.engine().gen().deviceLost());
}

namespace {

struct SoakRun {
    int exitCode = -1;
    QString out, err;
};

SoakRun soak(const QStringList& args) {
    veltra::test::TempFolder dir;
    QProcess p;
    p.start(QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/tools/veltra-soak"),
            args + QStringList{QStringLiteral("--folder"), dir.path()});
    EXPECT_TRUE(p.waitForFinished(1500 * 1000));
    SoakRun r;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    std::printf("%s\n%s\n", qPrintable(r.out), qPrintable(r.err));
    return r;
}

} // namespace

// Two simulated days of the soak program, every fault injected: it exits 0 only when no silence over
// 8 s while music is due, every start is in the play log and memory stays flat; every break of the days
// plays in its minute.
TEST(Soak, TwoDaysWithEveryFaultMeetTheGoal) {
#if defined(VELTRA_SOAK_SLOW_BUILD)
    GTEST_SKIP() << "under the sanitizers the rendering runs ten times slower or more: two days would take "
                    "most of an hour; the engine's faults are covered there by the engine's own tests";
#endif
    const SoakRun r =
        soak({QStringLiteral("--days"), QStringLiteral("2"), QStringLiteral("--seed"), QStringLiteral("7")});
    const QString& out = r.out;
    const QString& err = r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(out.contains(QStringLiteral("RESULT: goal met")));

    const auto pair = [&out](const QString& pattern) -> std::pair<int, int> {
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(out);
        return m.hasMatch() ? std::pair{m.captured(1).toInt(), m.captured(2).toInt()} : std::pair{-1, -2};
    };
    const auto [played, scheduled] =
        pair(QStringLiteral(R"(breaks played in their minute \| (\d+) of (\d+))"));
    EXPECT_GT(scheduled, 180);
    EXPECT_EQ(played, scheduled);
    const auto [records, starts] =
        pair(QStringLiteral(R"(play-log records / starts \(after flush\) \| (\d+) / (\d+))"));
    EXPECT_GT(starts, 1000);
    EXPECT_EQ(records, starts);
    // Every kind of fault was injected, the clock jumps included.
    for (const char* fault :
         {"audio file missing", "audio file cut short", "audio file of garbage bytes",
          "WAV header claiming 7 Hz", "WAV fmt chunk damaged", "queued commercial's file removed",
          "sound output lost", "library locked", "play log's folder unusable",
          "the clock is set forward an hour to", "the clock is set back an hour to",
          "the clock is set forward an hour across midnight",
          "the clock is set back an hour across midnight"})
        EXPECT_TRUE(err.contains(QStringLiteral("fault: ") + QString::fromLatin1(fault))) << fault;
}

// The measure at work: counting the 30 s the output is gone as silence, the table shows a silence of
// about 30 s, says the goal is not met, and the program exits with 1. An hour holds every fault once.
TEST(Soak, ASilenceOverEightSecondsFailsTheGoal) {
#if defined(VELTRA_SOAK_SLOW_BUILD)
    GTEST_SKIP() << "under the sanitizers the rendering runs ten times slower or more";
#endif
    const SoakRun r = soak({QStringLiteral("--hours"), QStringLiteral("1"), QStringLiteral("--seed"),
                            QStringLiteral("7"), QStringLiteral("--count-lost-output")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("RESULT: GOAL NOT MET")));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(longest silence while music is due \| ([0-9.]+) s)"))
            .match(r.out);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_NEAR(m.captured(1).toDouble(), 30.5, 1.5);
    EXPECT_TRUE(r.err.contains(QStringLiteral("SILENCE of ")));
}
