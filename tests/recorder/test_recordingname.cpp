// CreateFilename: the drive, the kind folder, the running number written before the file exists, never
// an existing file, and "Out of space!" when no drive qualifies.
#include "recorder/core/recordingname.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::rec;

TEST(CreateFilename, TakesTheFirstCheckedDriveWithSpaceAndTheNextNumber) {
    QTemporaryDir c, d, e, inst;
    IniFile ini(inst.filePath(QStringLiteral("radio.ini")));
    const QList<Drive> drives = {{QChar('C'), c.path()}, {QChar('D'), d.path()}, {QChar('E'), e.path()}};
    QMap<QChar, qint64> free = {{QChar('C'), 50}, {QChar('D'), 51}, {QChar('E'), 1000000}};
    const FreeSpace space = [&](const QString& root) {
        for (const Drive& dr : drives)
            if (dr.root == root) return free.value(dr.letter);
        return qint64(-1);
    };
    QMap<QChar, bool> checked = {{QChar('C'), true}, {QChar('D'), true}, {QChar('E'), true}};
    // The first recording after installation: 1.wav, Num 1 before recording starts; C has only 50 bytes.
    auto path = CreateFilename(drives, checked, space, QStringLiteral("Pop"), ini);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->toStdString(), (d.path() + QStringLiteral("/_pop/1.wav")).toStdString());
    EXPECT_TRUE(QFileInfo(d.path() + QStringLiteral("/_pop")).isDir());
    EXPECT_EQ(IniFile(ini.path()).readString(QStringLiteral("Filename"), QStringLiteral("Num")),
              QStringLiteral("1"));
    // An existing file is never recorded over: its number is passed.
    QFile(d.path() + QStringLiteral("/_pop/2.wav")).open(QIODevice::WriteOnly);
    path = CreateFilename(drives, checked, space, QStringLiteral("Pop"), ini);
    EXPECT_EQ(path->toStdString(), (d.path() + QStringLiteral("/_pop/3.wav")).toStdString());
    // A drive without media (no answer) and an unchecked drive are skipped.
    free[QChar('D')] = -1;
    checked[QChar('E')] = false;
    EXPECT_FALSE(CreateFilename(drives, checked, space, QStringLiteral("Pop"), ini)) << "Out of space!";
    checked[QChar('E')] = true;
    EXPECT_EQ(CreateFilename(drives, checked, space, QStringLiteral("Rock"), ini)->toStdString(),
              (e.path() + QStringLiteral("/_rock/4.wav")).toStdString());
}

TEST(CreateFilename, ANumThatIsNoWholeNumberStopsTheNaming) {
    QTemporaryDir d, inst;
    IniFile ini(inst.filePath(QStringLiteral("radio.ini")));
    ini.writeString(QStringLiteral("Filename"), QStringLiteral("Num"), QStringLiteral("x7"));
    const QList<Drive> drives = {{QChar('C'), d.path()}};
    EXPECT_THROW(CreateFilename(
                     drives, {{QChar('C'), true}}, [](const QString&) { return qint64(1) << 30; },
                     QStringLiteral("Pop"), ini),
                 IniError);
    EXPECT_EQ(IniFile(ini.path()).readString(QStringLiteral("Filename"), QStringLiteral("Num")),
              QStringLiteral("x7"));
}
