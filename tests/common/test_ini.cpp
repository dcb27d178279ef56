// The settings file: reading rules, writes that change only their keys, two writers, crashes, errors.
#include "common/ini.h"
#include "support/tempdir.h"

#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace veltra;
using veltra::test::readAll;
using veltra::test::TempFolder;
using veltra::test::writeAll;

namespace {

// Covers CRLF endings, spaces around '=', hex with 0x and 0X, a value that is no number, a
// lower-case section name, an indented '#' comment line, a section with no blank line before it,
// and a key no program reads, which writes must keep.
const QByteArray kSample = "; VELTRA settings\r\n"
                           "[Mix Settings]\r\n"
                           "seconds = 7\r\n"
                           "Fade Speed=0x1F\r\n"
                           "tolerance=abc\r\n"
                           "\r\n"
                           "[program settings]\r\n"
                           "MUSIC=1\r\n"
                           "spot=0\r\n"
                           "undo=-3\r\n"
                           "  # a comment the recorder keeps\r\n"
                           "[Level Settings]\r\n"
                           "Threshold=0X10\r\n"
                           "Unknown Key=Keep Me\r\n";

} // namespace

TEST(IniFile, ReadingRules) {
    TempFolder dir;
    writeAll(dir.file(QStringLiteral("radio.ini")), kSample);
    const IniFile ini(dir.file(QStringLiteral("radio.ini")));
    struct Case {
        const char* section;
        const char* key;
        qint64 def;
        qint64 want;
    };
    // The default is given only when the key, the section or the number is missing; "0x1F" reads
    // as 31.
    const Case integers[] = {
        {"Mix Settings", "seconds", 5, 7},
        {"mix settings", "SECONDS", 5, 7},     // names without regard to case
        {"Mix Settings", "fade speed", 3, 31}, // hexadecimal
        {"Level Settings", "threshold", 0, 16},
        {"Mix Settings", "tolerance", 4, 4}, // no number: the default
        {"Mix Settings", "missing", 9, 9},
        {"No Section", "seconds", 2, 2},
        {"Program Settings", "undo", 1, -3},
    };
    for (const Case& c : integers)
        EXPECT_EQ(ini.readInteger(QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.def), c.want)
            << c.section << "/" << c.key;

    EXPECT_TRUE(ini.readBool(QStringLiteral("Program Settings"), QStringLiteral("music"), false));
    EXPECT_FALSE(ini.readBool(QStringLiteral("Program Settings"), QStringLiteral("spot"), true));
    EXPECT_TRUE(
        ini.readBool(QStringLiteral("Program Settings"), QStringLiteral("undo"), false)); // any non-zero
    EXPECT_TRUE(ini.readBool(QStringLiteral("Program Settings"), QStringLiteral("absent"), true));
    EXPECT_EQ(ini.readString(QStringLiteral("level settings"), QStringLiteral("unknown key")),
              QStringLiteral("Keep Me"));
    // Sections keep their spelling from the file, in file order.
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("Mix Settings"), QStringLiteral("program settings"),
                                           QStringLiteral("Level Settings")}));
    // The indented '#' line is a comment, not a key.
    EXPECT_FALSE(
        ini.hasKey(QStringLiteral("Level Settings"), QStringLiteral("a comment the recorder keeps")));
}

TEST(IniFile, WriteChangesOnlyItsKeysInPlace) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("radio.ini"));
    writeAll(path, kSample);
    IniFile ini(path);
    // An existing key keeps its spacing and its spelling in the file, so "seconds = 7" becomes
    // "seconds = 9". A new key goes right after the last key of its section, before the comment
    // line. A new section is added at the end after a blank line.
    ini.write({{QStringLiteral("MIX SETTINGS"), QStringLiteral("Seconds"), QStringLiteral("9")},
               {QStringLiteral("Program Settings"), QStringLiteral("cut music"), QStringLiteral("1")},
               {QStringLiteral("Sound Card"), QStringLiteral("buffer size"), QStringLiteral("7855")}});
    ini.writeBool(QStringLiteral("program settings"), QStringLiteral("Spot"), true);

    QByteArray want = kSample;
    want.replace("seconds = 7", "seconds = 9");
    want.replace("spot=0", "spot=1");
    want.replace("undo=-3\r\n", "undo=-3\r\ncut music=1\r\n");
    want += "\r\n[Sound Card]\r\nbuffer size=7855\r\n";
    EXPECT_EQ(readAll(path), want);
    EXPECT_EQ(IniFile(path).readInteger(QStringLiteral("sound card"), QStringLiteral("BUFFER SIZE"), 0),
              7855);
    // The write leaves no temporary file behind.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

TEST(IniFile, WritesKeepWhatAnotherProgramWroteSinceTheSnapshot) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("radio.ini"));
    // Both objects are made before the file exists. Each write must start from the file as it is
    // at that moment, or the playout's write would drop the recorder's drive.
    IniFile playout(path); // snapshot of a missing file
    IniFile recorder(path);
    recorder.writeString(QStringLiteral("General Settings"), QStringLiteral("drive"), QStringLiteral("/srv"));
    playout.writeString(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), QStringLiteral("4"));
    const IniFile both(path);
    EXPECT_EQ(both.readString(QStringLiteral("General Settings"), QStringLiteral("drive")),
              QStringLiteral("/srv"));
    EXPECT_EQ(both.readString(QStringLiteral("Mix Settings"), QStringLiteral("seconds")),
              QStringLiteral("4"));
}

// Two processes each write 150 keys of their own section. Every key of both must survive, so
// neither write may replace the file with a copy that misses the other's keys.
TEST(IniFile, TwoProcessesWritingTheirOwnSectionsLoseNothing) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("radio.ini"));
    writeAll(path, "[Shared]\nkeep=1\n");
    constexpr int kWrites = 150;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            int status = 0;
            try {
                IniFile ini(path);
                const QString section = QStringLiteral("Program %1").arg(c);
                for (int i = 0; i < kWrites; ++i)
                    ini.writeInteger(section, QStringLiteral("key %1").arg(i), i * 10 + c);
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
    }
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Only a normal exit with status 0 counts, which means every write of the child went
        // through.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const IniFile ini(path);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Shared"), QStringLiteral("keep"), 0), 1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kWrites; ++i)
            ASSERT_EQ(
                ini.readInteger(QStringLiteral("Program %1").arg(c), QStringLiteral("key %1").arg(i), -1),
                i * 10 + c)
                << "program " << c << " key " << i;
}

TEST(IniFile, ACrashDuringWritesNeverLeavesHalfAFile) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("radio.ini"));
    writeAll(path, kSample);
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            IniFile ini(path);
            // The child never leaves this loop; only SIGKILL ends it, at a random point in some
            // write.
            for (int i = 0;; ++i)
                ini.writeInteger(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), i);
        }
        // The delay grows by 7 ms each round (20, 27 ... 48) so the kill lands at different points
        // of a write.
        QThread::msleep(20 + round * 7);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        // The file is whole: the sample with some number of seconds.
        const QByteArray bytes = readAll(path);
        const IniFile ini(path);
        const qint64 seconds = ini.readInteger(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), -1);
        // A missing or unreadable key would give -1, which would mean a half-written file.
        ASSERT_GE(seconds, 0) << bytes.constData();
        QByteArray want = kSample;
        want.replace("seconds = 7", "seconds = " + QByteArray::number(seconds));
        ASSERT_EQ(bytes, want);
    }
    // A temporary file left by the crash does not stop the next write.
    IniFile(path).writeInteger(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), 3);
    // The write went through despite any leftover from the killed child.
    EXPECT_EQ(IniFile(path).readInteger(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), 0), 3);
}

TEST(IniFile, AWriteThatCannotHappenNamesTheFile) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("missing-folder/radio.ini"));
    IniFile ini(path);
    try {
        ini.writeString(QStringLiteral("Mix Settings"), QStringLiteral("seconds"), QStringLiteral("5"));
        FAIL() << "no error";
    } catch (const IniError& e) {
        // The error of a write that cannot happen names the full settings path.
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
    // A ']' in a section name, an '=' in a key or a line break in a value would change the file's
    // structure, so each is refused with an IniError.
    EXPECT_THROW(ini.writeString(QStringLiteral("A]"), QStringLiteral("k"), QStringLiteral("v")), IniError);
    EXPECT_THROW(ini.writeString(QStringLiteral("A"), QStringLiteral("k=1"), QStringLiteral("v")), IniError);
    EXPECT_THROW(ini.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v\nx=1")),
                 IniError);

    if (geteuid() != 0) { // root writes anywhere
        const QString ro = dir.file(QStringLiteral("ro.ini"));
        writeAll(ro, "[A]\nk=1\n");
        // Read-only for everyone; the failed write must leave the bytes as they were.
        chmod(QFile::encodeName(ro).constData(), 0444);
        EXPECT_THROW(IniFile(ro).writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("2")),
                     IniError);
        EXPECT_EQ(readAll(ro), QByteArray("[A]\nk=1\n"));
    }
}
