// Faults on the air: what the engine reports is shown on the window's message line with its time, stays
// until the operator clicks it, is kept in errors.log, and stops nothing; values of radio.ini brought into
// range are said once at start, the same way.
#include "common/errorlog.h"
#include "common/ini.h"
#include "playout/engine/settings.h"
#include "playout/window/messageline.h"
#include "support/nowait.h"
#include "windowfixture.h"

#include <QFile>
#include <QListWidget>
#include <QTest>
#include <thread>

namespace veltra::playout::test {
namespace {

QStringList logLines(Tmainform& form) {
    EXPECT_TRUE(form.errorLog().flush(30000));
    QFile f(form.errorLog().path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(Faults, AFaultIsShownWithItsTimeUntilClickedAndKeptInTheLogWhileTheAirGoesOn) {
    WindowStation s;
    s.standard();
    Tmainform& form = s.open(at(10, 1));
    MessageLine& line = form.messageLine();
    EXPECT_FALSE(line.isVisibleTo(&form)); // a start without faults says nothing
    s.run(2000);
    ASSERT_TRUE(s.engine().onError) << "the window listens to the engine's faults";
    s.engine().onError(QStringLiteral("MUSICroot failed: the disk is gone"));
    EXPECT_TRUE(line.isVisibleTo(&form));
    EXPECT_EQ(line.text(), "10:01:02  MUSICroot failed: the disk is gone");

    // Nothing stops and nothing asks: the song goes on, the clock goes on.
    const qint64 played = s.engine().gen().bytesPlayed();
    s.run(3000);
    EXPECT_GT(s.engine().gen().bytesPlayed(), played);
    EXPECT_TRUE(s.engine().Mix().isPlaying(1) || s.engine().Mix().isPlaying(2));
    EXPECT_TRUE(s.prompts.asked.isEmpty());
    EXPECT_TRUE(s.prompts.told.isEmpty());
    EXPECT_TRUE(line.isVisibleTo(&form)); // it stays

    // The latest is shown; the count says there were more.
    s.engine().onError(QStringLiteral("plays cannot be written to history.kvr"));
    EXPECT_EQ(line.text(), "10:01:05  plays cannot be written to history.kvr  (1 more since the last click, "
                           "in errors.log)");
    QTest::mouseClick(&line, Qt::LeftButton);
    EXPECT_FALSE(line.isVisibleTo(&form));
    s.engine().onError(QStringLiteral("plays are written to history.kvr again"));
    EXPECT_EQ(line.text(), "10:01:05  plays are written to history.kvr again");

    // From another thread: kept at once, shown once the window's thread gets to it.
    std::thread([&] { s.engine().onError(QStringLiteral("from a worker")); }).join();
    QTest::qWait(50);
    EXPECT_TRUE(
        line.text().endsWith(QStringLiteral("from a worker  (1 more since the last click, in errors.log)")))
        << line.text().toStdString();

    const QStringList lines = logLines(form);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "2026-12-14 10:01:02.000 MUSICroot failed: the disk is gone");
    EXPECT_EQ(lines[1], "2026-12-14 10:01:05.000 plays cannot be written to history.kvr");
    EXPECT_EQ(lines[2], "2026-12-14 10:01:05.000 plays are written to history.kvr again");
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" from a worker")));
    EXPECT_EQ(form.errorLog().path(), s.installation.path(QStringLiteral("errors.log")));

    // The window gone, the engine's faults have nowhere to go but are no fault themselves.
    s.form.reset();
    EXPECT_FALSE(s.engine().onError);
}

// The line Del acts on (the selected one, at the bottom of a long list after a load) is never under the
// fault line or the note of the null output: the list ends above them and scrolls the line into sight.
TEST(Faults, TheLineDelActsOnStaysInSightUnderTheFaultLineAndTheOutputNote) {
    struct Case {
        bool fault, note;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.fault ? "fault " : "") + (c.note ? "note" : ""));
        WindowStation s;
        s.standard();
        QList<ScheduleRecord> breaks;
        for (int n = 0; n < 24; ++n)
            breaks.append(SETaTRACK(*s.db->row(s.spots[n % 2]), QStringLiteral("10"), QStringLiteral("05"), false));
        writeDayFile(s.installation.dayFilePath(QDate(2026, 12, 14), DayKind::Commercials), breaks);
        Tmainform& form = s.open(at(10, 1));
        form.show(); // laid out as on the screen
        QApplication::processEvents();
        auto* list = child<QListWidget>(form, "lista");
        ASSERT_GT(list->count(), 20);
        list->setCurrentRow(list->count() - 2); // the last track, above the block's total
        list->scrollToItem(list->currentItem());
        if (c.fault) s.engine().onError(QStringLiteral("MUSICroot failed: the disk is gone"));
        if (c.note) form.setOutputNote(QStringLiteral("No sound server answers: nothing is heard."));
        QApplication::processEvents();

        const QRect line(list->viewport()->mapTo(&form, list->visualItemRect(list->currentItem()).topLeft()),
                         list->visualItemRect(list->currentItem()).size());
        const QRect viewport(list->viewport()->mapTo(&form, QPoint(0, 0)), list->viewport()->size());
        EXPECT_TRUE(line.top() >= viewport.top() && line.bottom() <= viewport.bottom()) << "the selected line is scrolled out of the list: line " << line.y()
                                             << ".." << line.bottom() << ", list " << viewport.y() << ".."
                                             << viewport.bottom();
        for (const char* over : {"messageLine", "outputNote"}) {
            auto* w = form.findChild<QWidget*>(QString::fromLatin1(over));
            ASSERT_NE(w, nullptr);
            if (!w->isVisibleTo(&form)) continue;
            const QRect covers(w->mapTo(&form, QPoint(0, 0)), w->size());
            EXPECT_FALSE(covers.intersects(line)) << over << " hides the selected line";
        }
    }
}

TEST(Faults, ValuesBroughtIntoRangeAreSaidOnceAtStart) {
    WindowStation s;
    s.standard();
    Tmainform& form = s.open(at(10, 1));
    // The window's part, with the lines a settings reader would give.
    form.settingsAdjusted({});
    EXPECT_FALSE(form.messageLine().isVisibleTo(&form));
    form.settingsAdjusted({QStringLiteral("song length: 0, taken as 1")});
    EXPECT_EQ(form.messageLine().text(), "10:01:00  radio.ini: a setting outside its range was brought into "
                                         "range: song length: 0, taken as 1");
    form.messageLine().acknowledge();
    form.settingsAdjusted(
        {QStringLiteral("song length: 0, taken as 1"), QStringLiteral("fader: 99, taken as 15")});
    EXPECT_EQ(form.messageLine().text(),
              "10:01:00  radio.ini: 2 settings outside their range were brought into "
              "range: song length: 0, taken as 1; fader: 99, taken as 15");
    EXPECT_EQ(
        logLines(form),
        (QStringList{"2026-12-14 10:01:00.000 radio.ini: a setting outside its range was brought into range: "
                     "song length: 0, taken as 1",
                     "2026-12-14 10:01:00.000 radio.ini: 2 settings outside their range were brought into "
                     "range: song length: 0, taken as 1; fader: 99, taken as 15"}));
}

// radio.ini that cannot be read at all: the window starts on the defaults and says why on the message line
// and in errors.log, once; no box waits for a click, and the air plays.
TEST(Faults, AnUnreadableSettingsFileIsSaidOnTheMessageLineWhileTheAirStarts) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        WindowStation s;
        s.standard();
        const QString ini = s.installation.iniPath();
        if (fifo)
            veltra::test::makeFifo(ini);
        else
            QDir().mkpath(ini);
        veltra::test::NoWaitGuard guard({ini});
        Tmainform& form = s.open(at(10, 1));
        s.run(3000);
        EXPECT_FALSE(guard.finish()) << "the start waited on the FIFO";
        EXPECT_TRUE(s.prompts.told.isEmpty()) << "a box: " << s.prompts.told.join(u'|').toStdString();
        const QString why =
            QStringLiteral("Settings file %1: cannot open it for reading: it is not a regular file").arg(ini);
        EXPECT_EQ(form.messageLine().text(), QStringLiteral("10:01:00  ") + why);
        EXPECT_EQ(logLines(form), QStringList{QStringLiteral("2026-12-14 10:01:00.000 ") + why});
        EXPECT_GT(s.engine().gen().bytesPlayed(), 0);
        EXPECT_TRUE(s.engine().Mix().isPlaying(1) || s.engine().Mix().isPlaying(2)) << "the 10:00 zone plays";
    }
}

TEST(Faults, AStartWithASongLengthOfZeroSaysSo) {
    WindowStation s;
    s.standard();
    veltra::test::writeAll(s.installation.iniPath(), "[Program Settings]\r\nsong length=0\r\n");
    QStringList expected;
    engine::readPlayoutSettings(IniFile(s.installation.iniPath()), s.installation.folder(), &expected);
    if (expected.isEmpty())
        GTEST_SKIP() << "the settings reader does not list the values it brings into range yet";
    Tmainform& form = s.open(at(10, 1));
    EXPECT_TRUE(form.messageLine().isVisibleTo(&form));
    EXPECT_EQ(form.messageLine().unacknowledged(), 1);
    EXPECT_TRUE(form.messageLine().text().contains(expected.join(QStringLiteral("; "))))
        << form.messageLine().text().toStdString();
    const QStringList lines = logLines(form);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(expected.join(QStringLiteral("; "))));
}

} // namespace
} // namespace veltra::playout::test
