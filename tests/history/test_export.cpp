// The export file: its name under different date formats, its bytes, and the folder it goes to.
#include "common/ini.h"
#include "history/model/historyexport.h"
#include "history/model/historytexts.h"
#include "support/tempdir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <limits>

using namespace veltra;
using namespace veltra::hist;
using veltra::test::TempFolder;

TEST(ExportFile, NameUnderDateFormats) {
    const QDate d(2024, 3, 5);
    // A slash in the date format turns into a dash in the file name, while a dot stays a dot, and
    // ".txt" follows the date. With "d/M/yyyy" the day and month have no leading zero, so 5 March
    // 2024 gives "5-3-2024.txt".
    EXPECT_EQ(exportFileName(d, QStringLiteral("dd/MM/yyyy")), QStringLiteral("05-03-2024.txt"));
    EXPECT_EQ(exportFileName(d, QStringLiteral("dd.MM.yyyy")), QStringLiteral("05.03.2024.txt"));
    EXPECT_EQ(exportFileName(d, QStringLiteral("d/M/yyyy")), QStringLiteral("5-3-2024.txt"));
}

// The bytes expected are a "Printed:" line with the second date, a title line with the first date,
// a blank line, then one row per entry, each line ending in CR LF.
TEST(ExportFile, HeadLinesRowsCrLfAndCodePage) {
    // A row is the time, the text padded to 140 characters, then the kind digit "0". "Νύχτα" has
    // five letters, so leftJustified adds 135 spaces.
    const QString row =
        QStringLiteral("06:00:00") + QStringLiteral("Νύχτα").leftJustified(140) + QStringLiteral("0");
    const QByteArray bytes = exportFileBytes(QStringLiteral("MUSIC, COMMERCIALS"), QDate(2024, 3, 5),
                                             QDate(2024, 3, 6), QStringLiteral("dd/MM/yyyy"), {row});
    // The expected bytes give one byte per Greek letter, so the 140-character field is also 140
    // bytes in the file: 5 letter bytes and 135 spaces. The title is written as given, followed by
    // " THAT EXECUTED AT " and the played date.
    const QByteArray want = "Printed: 06/03/2024\r\nMUSIC, COMMERCIALS THAT EXECUTED AT 05/03/2024\r\n\r\n"
                            "06:00:00\xCD\xFD\xF7\xF4\xE1" +
                            QByteArray(135, ' ') + "0\r\n";
    EXPECT_EQ(bytes, want);
}

TEST(ExportFile, NoKindsGiveOnlyTheHeadLines) {
    // With no kind chosen, the title is empty, so the second line starts with the space before
    // "THAT". An empty list of rows still gives all three head lines.
    const QByteArray bytes = exportFileBytes(reportTitle({false, false, false}), QDate(2024, 3, 5),
                                             QDate(2024, 3, 6), QStringLiteral("dd/MM/yyyy"), {});
    EXPECT_EQ(bytes, QByteArray("Printed: 06/03/2024\r\n THAT EXECUTED AT 05/03/2024\r\n\r\n"));
}

// The loudness field of `history --export --loudness`: one decimal, right-aligned in its 7 characters,
// at both ends of what a meter gives and for silence and a track never measured.
TEST(ExportFile, LoudnessFieldAfterTheKindDigit) {
    struct Case {
        std::optional<double> lufs;
        const char* field;
    };
    // Values are rounded to one decimal: -18.26 gives -18.3 and -70.04 gives -70.0, and -5 gains
    // ".0". Minus infinity prints as "-inf" and a missing value as a lone "-". Each field is
    // padded on the left to 7 characters.
    const Case cases[] = {{-18.26, "  -18.3"},
                          {-5, "   -5.0"},
                          {-70.04, "  -70.0"},
                          {0.5, "    0.5"},
                          {-std::numeric_limits<double>::infinity(), "   -inf"},
                          {std::nullopt, "      -"}};
    for (const Case& c : cases) {
        EXPECT_EQ(loudnessField(c.lufs), QString::fromLatin1(c.field));
        // The width is checked for every case, so whatever the value, the field never changes the
        // line length.
        EXPECT_EQ(loudnessField(c.lufs).size(), kRowLoudness.width);
    }
    // The loudness field starts where the ordinary row ends, right after the kind digit, with no
    // separator.
    EXPECT_EQ(kRowLoudness.start, kRowLineLength);
}

TEST(ExportFolder, RemovableMediumFirstThenTheRememberedFolder) {
    TempFolder tmp;
    const QString remembered = tmp.path();
    // lockedStick differs from stick only in its last flag, and emptyDrive only in its third flag.
    // The remembered folder is the temporary folder, so it exists while tmp lives.
    const Volume root{QStringLiteral("/"), false, true, false};
    const Volume stick{QStringLiteral("/media/op/STICK"), true, true, false};
    const Volume lockedStick{QStringLiteral("/media/op/LOCKED"), true, true, true};
    const Volume emptyDrive{QStringLiteral("/media/op/FLOPPY"), true, false, false};
    struct Case {
        const char* name;
        QList<Volume> volumes;
        QString remembered;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"the first writable removable medium",
         {root, lockedStick, emptyDrive, stick},
         remembered,
         stick.rootPath},
        {"no medium: the remembered folder", {root, lockedStick}, remembered, remembered},
        {"nothing remembered: ask", {root}, {}, std::nullopt},
        {"a remembered folder that is gone: ask", {root}, tmp.file(QStringLiteral("gone")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseExportFolder(c.volumes, c.remembered), c.want);
    }
}

TEST(ExportFolder, RememberedInItsOwnSectionOfRadioIni) {
    // radio.ini already has a Regional key. The remembered folder must land in a section of its
    // own and leave that key as it was (checked after the write).
    TempFolder tmp;
    const QString ini = tmp.file(QStringLiteral("radio.ini"));
    veltra::test::writeAll(ini, "[Regional]\r\nshort date format=dd/MM/yyyy\r\n");
    // Before anything is remembered, the read gives an empty string rather than failing. The path
    // with a space must come back unchanged.
    EXPECT_EQ(rememberedExportFolder(ini), QString());
    rememberExportFolder(ini, QStringLiteral("/srv/royalty reports"));
    EXPECT_EQ(rememberedExportFolder(ini), QStringLiteral("/srv/royalty reports"));
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("Regional"), QStringLiteral("short date format")),
              QStringLiteral("dd/MM/yyyy"));
}

TEST(ExportFolder, WriteReplacesAFileOfTheSameNameAndReportsFailures) {
    TempFolder tmp;
    // The old file is longer than the new bytes. Overwriting without truncating would leave its
    // tail behind, which the exact byte comparison below would catch.
    veltra::test::writeAll(tmp.file(QStringLiteral("05-03-2024.txt")),
                           "an older export, longer than the new one");
    const QString path = writeExportFile(tmp.path(), QStringLiteral("05-03-2024.txt"), "new\r\n");
    EXPECT_EQ(path, tmp.file(QStringLiteral("05-03-2024.txt")));
    EXPECT_EQ(veltra::test::readAll(path), QByteArray("new\r\n"));
    // Only the target name is left in the folder, so no temporary or backup copy stays beside it.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("05-03-2024.txt")});
    // A target folder that does not exist makes writeExportFile throw instead of returning a path.
    EXPECT_ANY_THROW(
        writeExportFile(tmp.file(QStringLiteral("no such folder")), QStringLiteral("x.txt"), "x"));
}

// Only media the system marks as removable count, whatever their mount point: the discs and their
// partitions in a sysfs folder made by the test.
TEST(ExportFolder, RemovableIsWhatTheSystemSaysNotWhereItIsMounted) {
    TempFolder sys;
    // Builds a fake sysfs tree. Each disc gets devices/<place>/block/<name> with a "removable"
    // file holding the flag, and one subfolder per partition with a "partition" file. A link at
    // block/<name> points to the disc folder.
    const auto disc = [&](const QString& place, const QString& name, const char* removable,
                          const QStringList& partitions) {
        const QString dir = sys.file(QStringLiteral("devices/") + place + QStringLiteral("/block/") + name);
        QDir().mkpath(dir);
        veltra::test::writeAll(dir + QStringLiteral("/removable"), QByteArray(removable) + "\n");
        for (const QString& p : partitions) {
            QDir().mkpath(dir + QLatin1Char('/') + p);
            veltra::test::writeAll(dir + QLatin1Char('/') + p + QStringLiteral("/partition"), "1\n");
        }
        QDir().mkpath(sys.file(QStringLiteral("block")));
        // ASSERT_TRUE inside the lambda only returns from the lambda, so a failed link is reported
        // but the test goes on.
        ASSERT_TRUE(QFile::link(dir, sys.file(QStringLiteral("block/") + name)));
    };
    disc(QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"), QStringLiteral("sda"), "0",
         {QStringLiteral("sda1"), QStringLiteral("sda2")});
    disc(QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0"),
         QStringLiteral("sdb"), "1", {QStringLiteral("sdb1")});
    // A portable disc on USB that does not call itself removable.
    disc(QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0"),
         QStringLiteral("sdc"), "0", {QStringLiteral("sdc1")});
    disc(QStringLiteral("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0"), QStringLiteral("nvme0n1"), "0",
         {QStringLiteral("nvme0n1p1")});
    // The optical drive has no partitions, so it is looked up as the whole disc.
    disc(QStringLiteral("virtual"), QStringLiteral("sr0"), "1", {});

    struct Case {
        const char* device;
        bool removable;
    };
    // A partition takes its disc's verdict. A device with no entry under block/, a source that is
    // not under /dev (tmpfs, a network share) and an empty string all give false.
    const Case cases[] = {
        {"/dev/sda2", false},      // the internal data disc, even when it is mounted under /media
        {"/dev/sda", false},       //
        {"/dev/sdb1", true},       // a stick
        {"/dev/sdb", true},        // a stick without partitions
        {"/dev/sdc1", true},       // a portable disc on USB
        {"/dev/nvme0n1p1", false}, //
        {"/dev/sr0", true},        // an optical disc
        {"/dev/sdz1", false},      // unknown to the system
        {"tmpfs", false},          //
        {"//server/share", false}, //
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(removableDevice(QString::fromLatin1(c.device), sys.path()), c.removable);
    }
    // With a system that marks nothing removable, no mounted volume counts, wherever it is mounted.
    TempFolder none;
    for (const Volume& v : mountedVolumes(none.path()))
        EXPECT_FALSE(v.removable) << v.rootPath.toStdString();
}

TEST(ExportFolder, TheFoldersOfferedInTheViewer) {
    TempFolder tmp;
    const QString remembered = tmp.path();
    const Volume root{QStringLiteral("/"), false, true, false};
    const Volume internal{QStringLiteral("/media/op/DATA"), false, true, false};
    const Volume stick{QStringLiteral("/media/op/STICK"), true, true, false};
    const Volume second{QStringLiteral("/media/op/SECOND"), true, true, false};
    const Volume locked{QStringLiteral("/media/op/LOCKED"), true, true, true};
    // The list holds the usable removable media in the order given, then the remembered folder.
    // The internal volume and the locked stick are left out.
    EXPECT_EQ(exportFolders({root, internal, locked, stick, second}, remembered),
              (QStringList{stick.rootPath, second.rootPath, remembered}));
    EXPECT_EQ(exportFolders({root, internal}, remembered), QStringList{remembered});
    // With no medium and a remembered folder that does not exist, nothing at all is offered.
    EXPECT_EQ(exportFolders({root, internal}, tmp.file(QStringLiteral("gone"))), QStringList());
}
