// The recorder's settings in radio.ini and the native settings store, and the drive letters of the
// mounted volumes.
#include "common/ini.h"
#include "recorder/core/recordersettings.h"
#include "support/tempdir.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::rec;
using veltra::test::readAll;
using veltra::test::TempFolder;
using veltra::test::writeAll;

namespace {

TEST(DriveLetters, VolumesKeepTheLettersTheyWereGivenFirst) {
    QMap<QChar, QString> remembered;
    // Given in mount order, the three volumes take C, D and E.
    const QList<Volume> first = {{"/", 1000}, {"/media/usb", 500}, {"/srv/audio", 9000}};
    QList<Drive> drives = assignDriveLetters(first, remembered);
    EXPECT_EQ(drives, (QList<Drive>{{'C', "/"}, {'D', "/media/usb"}, {'E', "/srv/audio"}}));
    // The stick is away and another volume comes: it never takes the stick's letter.
    drives = assignDriveLetters({{"/", 1000}, {"/mnt/new", 10}, {"/srv/audio", 9000}}, remembered);
    // /mnt/new comes second in the input but gets the next unused letter F, and the list is
    // ordered by letter, so it comes after E.
    EXPECT_EQ(drives, (QList<Drive>{{'C', "/"}, {'E', "/srv/audio"}, {'F', "/mnt/new"}}));
    // Back again: D.
    drives = assignDriveLetters(first, remembered);
    EXPECT_EQ(drives.at(1), (Drive{'D', "/media/usb"}));
    // C, D, E and F are all remembered, including letters of volumes now absent.
    EXPECT_EQ(remembered.size(), 4);
    // A volume that does not answer a free-space query is not listed, and keeps its letter.
    drives = assignDriveLetters({{"/", 1000}, {"/media/usb", -1}}, remembered);
    EXPECT_EQ(drives, (QList<Drive>{{'C', "/"}}));
    // The unanswering stick is left off the list but its letter stays remembered.
    EXPECT_EQ(remembered.value('D'), QStringLiteral("/media/usb"));
    // The root file system takes C when C is free, whatever comes first in mount order.
    QMap<QChar, QString> fresh;
    EXPECT_EQ(assignDriveLetters({{"/a", 1}, {"/", 1}}, fresh), (QList<Drive>{{'C', "/"}, {'D', "/a"}}));
}

TEST(RecorderSettings, MissingFileGivesTheDefaults) {
    TempFolder dir;
    IniFile ini(dir.file(QStringLiteral("radio.ini")));
    // With no radio.ini every setting takes its default, and the one drive C is selected.
    const RecorderSettings s = readRecorderSettings(ini, {{'C', "/"}});
    EXPECT_FALSE(s.showFile);
    EXPECT_EQ(s.ms, 100);
    EXPECT_TRUE(s.autoRec);
    EXPECT_EQ(s.sensitivity, 10);
    EXPECT_TRUE(s.compression);
    EXPECT_TRUE(s.normalize);
    EXPECT_TRUE(s.undo);
    EXPECT_TRUE(s.ask);
    EXPECT_EQ(s.audioExtractor, QString());
    EXPECT_TRUE(s.disks.value('C'));
}

TEST(RecorderSettings, WrittenInTheirOwnSectionsLeavingPlayoutsAlone) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("radio.ini"));
    // The file holds another program's section, a drive key for a letter not listed, non-decimal
    // and non-number values, and a lower-case duplicate of Selected HDs.
    writeAll(path, "; station settings\r\n[Music]\r\nMix=5\r\n[Selected HDs]\r\ndisk Q=0\r\n"
                   "[Level Settings]\r\nsensitivity=0x1E\r\nnormalize=abc\r\n[Key Condition]\r\nms=30\r\n"
                   "[selected hds]\r\n");
    IniFile ini(path);
    // The root and the stick get C and D, in mount order.
    const DriveList drives = readDriveList(ini, {{"/", 100}, {"/media/usb", 100}});
    RecorderSettings s = readRecorderSettings(ini, drives.drives);
    EXPECT_EQ(s.sensitivity, 30); // hexadecimal
    EXPECT_TRUE(s.normalize);     // no number: the default
    EXPECT_EQ(s.ms, 30);
    EXPECT_EQ(stepButtonOf(s.ms), 2); // the 100 button shows pressed; the step is 30
    EXPECT_EQ(stepButtonOf(50), 1);
    s.showFile = true;
    s.audioExtractor = QStringLiteral("/usr/bin/abcde");
    s.disks['D'] = false;
    writeRecorderSettings(ini, s, drives);
    const QByteArray bytes = readAll(path);
    // The comment line and the Music section come through unchanged at the start of the file.
    EXPECT_TRUE(bytes.startsWith("; station settings\r\n[Music]\r\nMix=5\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("disk Q=0")) << "a drive not listed keeps its key";
    EXPECT_TRUE(bytes.contains("disk C=1"));
    EXPECT_TRUE(bytes.contains("disk D=0"));
    EXPECT_TRUE(bytes.contains("show file=1"));
    EXPECT_TRUE(bytes.contains("audio extractor=/usr/bin/abcde"));
    IniFile again(path);
    // The drive letters are written to their own section, so a later read can keep them.
    EXPECT_EQ(again.readString(QStringLiteral("Drive Letters"), QStringLiteral("D")),
              QStringLiteral("/media/usb"));
    // Read again with the mount order reversed, the volumes keep C and D from the file.
    const DriveList later = readDriveList(again, {{"/media/usb", 100}, {"/", 100}});
    EXPECT_EQ(later.drives, drives.drives);
    const RecorderSettings back = readRecorderSettings(again, later.drives);
    EXPECT_TRUE(back.showFile);
    EXPECT_FALSE(back.disks.value('D'));
    EXPECT_EQ(back.audioExtractor, QStringLiteral("/usr/bin/abcde"));
}

TEST(RecorderSettings, RecordingNumbersRunOnAndANonNumberStops) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("radio.ini"));
    IniFile ini(path);
    // With no file the number starts at 1 and is written back at once.
    EXPECT_EQ(takeRecordingNumber(ini), 1); // the first recording after installation
    EXPECT_EQ(IniFile(path).readString(QStringLiteral("Filename"), QStringLiteral("Num")),
              QStringLiteral("1"));
    EXPECT_EQ(takeRecordingNumber(ini), 2);
    ini.writeString(QStringLiteral("Filename"), QStringLiteral("Num"), QStringLiteral("x7"));
    // A value that is no number throws IniError and is not overwritten.
    EXPECT_THROW(takeRecordingNumber(ini), IniError);
    EXPECT_EQ(IniFile(path).readString(QStringLiteral("Filename"), QStringLiteral("Num")),
              QStringLiteral("x7"));
}

TEST(RecorderSettings, TheAutoCueThresholdIsKeptInDbfsWithinItsRange) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("radio.ini"));
    EXPECT_EQ(readRecorderSettings(IniFile(path), {}).autoCueDbfs, -48);
    // The threshold is kept between -120 and 0: 5 becomes 0, -400 becomes -120, and a non-number
    // gives the default -48.
    for (const auto& [text, want] :
         {std::pair{"-60", -60}, std::pair{"5", 0}, std::pair{"-400", -120}, std::pair{"quiet", -48}}) {
        writeAll(path, QByteArray("[Level Settings]\r\nauto cue dbfs=") + text + "\r\n");
        EXPECT_EQ(readRecorderSettings(IniFile(path), {}).autoCueDbfs, want) << text;
    }
    IniFile ini(path);
    RecorderSettings s;
    s.autoCueDbfs = -36;
    // A value written with the settings reads back unchanged.
    writeRecorderSettings(ini, s, {});
    EXPECT_EQ(readRecorderSettings(IniFile(path), {}).autoCueDbfs, -36);
}

TEST(CompressionFormat, KeptWholeInTheSettingsStore) {
    TempFolder dir;
    QSettings store(dir.file(QStringLiteral("store.conf")), QSettings::IniFormat);
    // With an empty store the default format record is returned.
    const QByteArray def = readCompression(store);
    EXPECT_EQ(def, defaultCompressionFormat());
    EXPECT_TRUE(isWaveFormatRecord(def));
    EXPECT_EQ(def.size(), 30);
    // IMA ADPCM with its 2 extra bytes.
    QByteArray ima = QByteArray::fromHex("1100020044ac0000d7ad00000008040002000007");
    ASSERT_TRUE(isWaveFormatRecord(ima));
    // Four extra bytes are appended; reading returns the record cut to the length its own
    // extra-size field gives.
    writeCompression(store, ima + QByteArray("tail"));
    EXPECT_EQ(readCompression(store), ima); // as long as its extra-size field says
    // A value too short to be a format record reads as the default.
    writeCompression(store, QByteArray("short"));
    EXPECT_EQ(readCompression(store), def);
}

} // namespace

// "browse folders": the hard-disk browser's folders, read (blanks around each and empty entries dropped)
// and never written, so the engineer's line stays as it was typed.
TEST(RecorderSettings, BrowseFoldersAreReadAndLeftAsTheyAre) {
    struct Case {
        const char* value;
        QStringList folders;
    };
    // An empty value gives no folders; blanks around each entry and empty entries between
    // semicolons are dropped.
    const Case cases[] = {
        {"", {}},
        {"/srv/audio", {QStringLiteral("/srv/audio")}},
        {" /srv/audio ; ;/mnt/nas/Μουσική;",
         {QStringLiteral("/srv/audio"), QStringLiteral("/mnt/nas/Μουσική")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TempFolder dir;
        const QString path = dir.file(QStringLiteral("radio.ini"));
        const QByteArray line = QByteArray("browse folders=") + c.value;
        writeAll(path, "[General Settings]\r\n" + line + "\r\n");
        IniFile ini(path);
        const RecorderSettings s = readRecorderSettings(ini, {});
        EXPECT_EQ(s.browseFolders, c.folders);
        // Writing the settings back leaves the browse folders line exactly as it was typed.
        writeRecorderSettings(ini, s, readDriveList(ini, {}));
        EXPECT_TRUE(readAll(path).contains(line + "\r\n"));
    }
}
