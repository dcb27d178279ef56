// The three programs on a real X screen (a virtual X server of their own, with and without a window
// manager): every window and dialog is opened by the keys and buttons an operator uses, and the screen is
// read from the root window (`xwd -root`), as a person would see it. No window may be left black or
// unpainted: its area holds colours, is not mostly black, and differs from what was there before.
#include "desktop/stationfolder.h"
#include "desktop/xscreen.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace veltra::test {
namespace {

// One thing the operator does: a key, or a click at a point of a window (relative to its inside), or both
// (the click first, to put the focus there, then the key), and the window that must then be on the
// screen, drawn. `close`: the key that closes it again (Escape for
// every dialog); empty leaves it open for the next steps. A step with no window to see only acts.
struct Step {
    QString key; // X key names ("F2", "shift+Insert", "w a v Return"), or empty for a click
    QString
        clickIn; // the window clicked in (for a key: where the focus is put first; empty: the main window)
    QPoint at;        // the point clicked, inside that window
    QString expect;   // the window that opens
    QString close;    // the key that closes it
    QString gone = {}; // a window that this step closes
    // Closing it brings a notice under the same title (the browser's "End of search!" after its
    // question): a window of its own, drawn, then closed by Escape.
    bool notice = false;
    // An area of the window clicked in that must show text (several colours: a line drawn into it)
    // before the step acts: the browser's first line, once its scan has ended.
    QRect shows = {};
};

struct Program {
    const char* name;
    QString main; // its main window's title
    QList<Step> steps;
};

const QString kPlayout = QStringLiteral("Sound Automation");
const QString kRecorder = QStringLiteral("Audio Recorder");
const QString kHistory = QStringLiteral("History");
const QString kEsc = QStringLiteral("Escape");
const QString kBrowser = QStringLiteral("Hard disk/s contents");

// Points from the windows' layouts (the button's centre).
const QList<Program> kPrograms = {
    {"playout",
     kPlayout,
     {
         {QStringLiteral("F2"), {}, {}, QStringLiteral("Settings"), {}},
         {{}, QStringLiteral("Settings"), {384, 191}, QStringLiteral("Sound card settings"), kEsc},
         {{}, QStringLiteral("Settings"), {384, 239}, QStringLiteral("Internet streaming"), kEsc},
         {{}, QStringLiteral("Settings"), {384, 167}, QStringLiteral("Music Program Timer"), kEsc},
         {{}, QStringLiteral("Settings"), {384, 215}, QStringLiteral("Change live broadcast's  input"), kEsc},
         {kEsc, {}, {}, {}, {}, QStringLiteral("Settings")},
         {QStringLiteral("F1"), {}, {}, QStringLiteral("On-Line Help"), kEsc},
         {{}, kPlayout, {301, 51}, QStringLiteral("About VELTRA"), kEsc},
         {{}, kPlayout, {302, 74}, QStringLiteral("Program Wizard"), kEsc},
         {{}, kPlayout, {733, 43}, QStringLiteral("Print"), kEsc},
         // The close button while on the air: the question that ends the air; Escape answers No.
         {{}, kPlayout, {377, 51}, QStringLiteral("Confirm"), kEsc},
     }},
    {"recorder",
     kRecorder,
     {
         {{}, kRecorder, {509, 27}, QStringLiteral("Kinds"), kEsc},
         {QStringLiteral("F11"), {}, {}, QStringLiteral("Settings"), kEsc},
         {QStringLiteral("F1"), {}, {}, QStringLiteral("On-Line Help"), kEsc},
         {{}, kRecorder, {683, 27}, QStringLiteral("About VELTRA"), kEsc},
         // The hard-disk browser (kept to the station's folder) and the questions it asks: a file chosen,
         // Delete asks "Are you sure?" (Escape: No, nothing deleted); a search that finds asks "Continue
         // searching?" (Escape: No) and then says "End of search!".
         {QStringLiteral("shift+Insert"), {}, {}, kBrowser, {}},
         {{}, kBrowser, {188, 71}, {}, {}, {}, false, QRect(16, 65, 440, 12)},
         {{}, kBrowser, {39, 25}, QStringLiteral("VELTRA"), kEsc},
         {QStringLiteral("w a v"), kBrowser, {412, 25}, {}, {}},
         {{}, kBrowser, {553, 25}, QStringLiteral("VELTRA"), kEsc, {}, true},
         {kEsc, kBrowser, {300, 522}, {}, {}, kBrowser},
         // Exit asks whether the programs follow the library's changes; No still closes.
         {{}, kRecorder, {767, 27}, QStringLiteral("VELTRA"), kEsc, kRecorder},
     }},
    {"history",
     kHistory,
     {
         {{}, kHistory, {664, 16}, QStringLiteral("VELTRA help"), kEsc},
         {{}, kHistory, {712, 16}, QStringLiteral("HISTORY"), kEsc},
         {{}, kHistory, {736, 16}, QStringLiteral("HISTORY"), kEsc},
     }},
};

class ScreenTest : public testing::TestWithParam<bool> {};

std::string describe(const Patch& p, double changed) {
    return "black " + std::to_string(p.blackShare) + ", colours " + std::to_string(p.colours) +
           ", changed " + std::to_string(changed);
}

// Waits until the window's area on the screen is drawn; false with the last reading when it never is.
// The last screen read is kept as `name`.png in the build's test-screens folder, to be looked at.
bool drawn(const XScreen& screen, const QImage& before, const QRect& area, const QString& name,
           std::string* reading) {
    Patch patch;
    double changed = 0;
    QImage now;
    const bool ok = pollUntil(
        [&] {
            now = screen.grab();
            patch = patchOf(now, area);
            changed = changedShare(before, now, area);
            return patch.blackShare < 0.5 && patch.colours >= 3 && changed > 0.1;
        },
        10000);
    *reading = describe(patch, changed);
    const QString folder = QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/test-screens");
    QDir().mkpath(folder);
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    now.save(folder + QLatin1Char('/') + file + QStringLiteral(".png"));
    return ok;
}

TEST_P(ScreenTest, EveryWindowAndDialogIsDrawnOnTheScreen) {
    const bool manager = GetParam();
    if (const QStringList missing = missingScreenTools(manager); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.join(QLatin1Char(' ')).toStdString();
    XScreen screen(manager);
    ASSERT_TRUE(screen.ready()) << "Xvfb did not start";
    StationFolder station;
    // The hard-disk browser searches the station's folder alone: its tone tracks, and no time spent on
    // the machine's other disks.
    IniFile(station.installation.iniPath())
        .writeString(QStringLiteral("General Settings"), QStringLiteral("browse folders"), station.folder());
    // A commercial late tonight whose customer's name is longer than a program line holds: the editor's
    // list shows it on the main window's picture.
    const qint32 spot =
        station.track(QStringLiteral("Ψωμί κάθε πρωί"), QStringLiteral("ΑΦΟΙ ΠΑΠΑΔΟΠΟΥΛΟΙ ΑΡΤΟΠΟΙΙΑ ΑΕ"),
                      QStringLiteral("Spot"), 3, 1500);
    writeDayFile(station.installation.dayFilePath(QDate::currentDate(), DayKind::Commercials),
                 {SETaTRACK(*station.db->row(spot), QStringLiteral("23"), QStringLiteral("59"), false)});

    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const QImage empty = screen.grab();
        ASSERT_FALSE(empty.isNull()) << "xwd -root gave no picture";
        QProcess process;
        QProcessEnvironment env = screen.environment();
        env.insert(QStringLiteral("VELTRA_OUTPUT"), QStringLiteral("null"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(station.folder());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(programPath(QString::fromLatin1(program.name)), {});
        ASSERT_TRUE(process.waitForStarted(10000));
        // A step that fails leaves no program behind on the screen.
        const auto end = qScopeGuard([&process] {
            if (process.state() == QProcess::NotRunning) return;
            process.kill();
            process.waitForFinished(5000);
        });
        ASSERT_TRUE(screen.waitForWindow(program.main)) << "no main window";
        const QRect mainArea = screen.geometry(screen.window(program.main));
        std::string reading;
        const QString prefix =
            QString::fromLatin1(program.name) + (manager ? QStringLiteral("-wm-") : QStringLiteral("-"));
        EXPECT_TRUE(drawn(screen, empty, mainArea, prefix + QStringLiteral("main"), &reading))
            << "main window: " << reading;

        QSet<QString> saved;
        for (const Step& step : program.steps) {
            SCOPED_TRACE(step.expect.isEmpty() ? step.gone.toStdString() : step.expect.toStdString());
            const QImage before = screen.grab();
            if (!step.key.isEmpty() && step.clickIn.isEmpty()) {
                // The pointer over the main window: without a window manager the focus follows it.
                screen.click(mainArea.topLeft() + QPoint(mainArea.width() / 2, 2));
                screen.key(step.key);
            } else {
                const QRect in = screen.geometry(screen.window(step.clickIn));
                ASSERT_FALSE(in.isEmpty()) << "no window " << step.clickIn.toStdString();
                if (!step.shows.isEmpty()) {
                    ASSERT_TRUE(pollUntil(
                        [&] {
                            return patchOf(screen.grab(), step.shows.translated(in.topLeft())).colours >= 6;
                        },
                        30000))
                        << "nothing shown where the step acts";
                }
                screen.click(in.topLeft() + step.at);
                if (!step.key.isEmpty()) screen.key(step.key);
            }
            if (!step.expect.isEmpty()) {
                ASSERT_TRUE(screen.waitForWindow(step.expect)) << "did not open";
                const QRect area = screen.geometry(screen.window(step.expect));
                // Several windows share a title ("VELTRA"): each picture keeps a name of its own.
                QString name = prefix + step.expect;
                for (int n = 2; saved.contains(name); ++n)
                    name = prefix + step.expect + QStringLiteral(" %1").arg(n);
                saved.insert(name);
                EXPECT_TRUE(drawn(screen, before, area, name, &reading)) << reading;
                if (!step.close.isEmpty()) {
                    const qulonglong question = screen.window(step.expect);
                    screen.key(step.close);
                    if (step.notice) {
                        ASSERT_TRUE(pollUntil(
                            [&] {
                                const qulonglong w = screen.window(step.expect);
                                return w != 0 && w != question;
                            },
                            20000))
                            << "no notice after it";
                        const QRect noticeArea = screen.geometry(screen.window(step.expect));
                        EXPECT_TRUE(
                            drawn(screen, before, noticeArea, name + QStringLiteral(" notice"), &reading))
                            << "notice: " << reading;
                        screen.key(kEsc);
                    }
                    EXPECT_TRUE(screen.waitForNoWindow(step.expect)) << "did not close";
                }
            }
            if (!step.gone.isEmpty()) {
                EXPECT_TRUE(screen.waitForNoWindow(step.gone)) << "still open";
            }
        }

        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(30000)) {
                process.kill();
                process.waitForFinished(5000);
                ADD_FAILURE() << "did not end on SIGTERM";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, ScreenTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("WithWindowManager")
                                               : std::string("WithoutWindowManager");
                         });

} // namespace
} // namespace veltra::test
