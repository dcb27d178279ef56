// The history program's arguments: the export and PDF modes for scripts, and clear refusals.
#include "history/model/commandline.h"

#include <gtest/gtest.h>

using namespace veltra::hist;
using Mode = CommandLine::Mode;

// Accepted argument lists: without --kinds the kinds are 0 and 1, an empty --kinds gives no kinds,
// and the kinds form a set, so 2,0 reads as 0 and 2; no arguments at all opens the window.
TEST(CommandLine, GoodArguments) {
    struct Case {
        QStringList args;
        Mode mode;
        QDate date;
        std::set<quint8> kinds;
        QString out;
        // Only the two cases that pass --loudness set it; it is accepted before or after the
        // export's other options.
        bool loudness = false;
    };
    // One date shared by every case that names a day.
    const QDate d(2026, 12, 12);
    const Case cases[] = {
        {{}, Mode::Window, {}, {0, 1}, {}},
        {{"--export", "2026-12-12"}, Mode::Export, d, {0, 1}, {}},
        {{"--export", "2026-12-12", "--kinds", "2,0", "--out", "x.txt"}, Mode::Export, d, {0, 2}, "x.txt"},
        {{"--kinds", "", "--export", "2026-12-12"}, Mode::Export, d, {}, {}},
        {{"--pdf", "2026-12-12", "--out", "r.pdf", "--kinds", "0,1,2"}, Mode::Pdf, d, {0, 1, 2}, "r.pdf"},
        {{"--screenshot", "s.png", "--date", "2026-12-12"}, Mode::Screenshot, d, {0, 1}, "s.png"},
        {{"--help"}, Mode::Help, {}, {0, 1}, {}},
        {{"--loudness", "--export", "2026-12-12"}, Mode::Export, d, {0, 1}, {}, true},
        {{"--export", "2026-12-12", "--out", "x.txt", "--loudness"}, Mode::Export, d, {0, 1}, "x.txt", true},
    };
    for (const Case& c : cases) {
        // Names the argument list in any failure, since one test walks every case.
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ParsedCommandLine p = parseCommandLine(c.args);
        // ASSERT stops the case on a refusal, printing its reason, before the command is read.
        ASSERT_TRUE(p.command) << p.error.toStdString();
        EXPECT_EQ(p.command->mode, c.mode);
        EXPECT_EQ(p.command->date, c.date);
        EXPECT_EQ(p.command->kinds, c.kinds);
        EXPECT_EQ(p.command->out, c.out);
        EXPECT_EQ(p.command->loudness, c.loudness);
    }
}

// Each refusal is matched by a piece of its reason: repeating an option says once, two modes say
// only one of, and a value that begins with a minus, such as -2026-12-12, -1 or the next option,
// counts as missing, while +2026-12-12 is read and refused as no date.
TEST(CommandLine, BadArgumentsAreRefusedWithAReason) {
    struct Case {
        QStringList args;
        const char* reason;
    };
    const Case cases[] = {
        {{"--export"}, "needs a value"},
        {{"--export", "12/12/2026"}, "is no date"},
        {{"--export", "2026-02-30"}, "is no date"},
        {{"--export", "2026-12-12", "--kinds", "0,3"}, "no list of kinds"},
        {{"--export", "2026-12-12", "--kinds", "music"}, "no list of kinds"},
        {{"--pdf", "2026-12-12"}, "needs --out"},
        {{"--pdf", "2026-12-12", "--export", "2026-12-12"}, "only one of"},
        {{"--export", "2026-12-12", "--out", "a", "--out", "b"}, "once"},
        {{"--kinds", "0"}, "go with --export or --pdf"},
        {{"--verbose"}, "unknown argument"},
        {{"2026-12-12"}, "unknown argument"},
        {{"--export", "-2026-12-12"}, "needs a value"},
        {{"--export", "+2026-12-12"}, "is no date"},
        {{"--export", "2026-12-12", "--out", "--kinds", "0"}, "needs a value"},
        {{"--export", "2026-12-12", "--kinds", "-1"}, "needs a value"},
        {{"--export", "2026-12-12", "--export", "2026-12-13"}, "only one of"},
        {{"--export", "2026-12-12", "--kinds", "0", "--kinds", "1"}, "once"},
        {{"--screenshot", "a.png", "--date", "2026-12-12", "--date", "2026-12-13"}, "once"},
        {{"--loudness"}, "--loudness goes with --export"},
        {{"--pdf", "2026-12-12", "--out", "r.pdf", "--loudness"}, "--loudness goes with --export"},
        {{"--export", "2026-12-12", "--loudness", "--loudness"}, "once"},
        {{"--export", "2026-12-12", "--loudness", "yes"}, "unknown argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ParsedCommandLine p = parseCommandLine(c.args);
        // A refusal carries no command, only the error text checked next.
        EXPECT_FALSE(p.command);
        EXPECT_TRUE(p.error.contains(QString::fromLatin1(c.reason))) << p.error.toStdString();
    }
}
