// The scan behind the hard-disk browser: the lines' fixed fields, the order, hidden and mounted folders
// left out, and the choice of volumes (no pseudo file systems, no removable media).
#include "recorder/import/diskscan.h"
#include "support/tempdir.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace veltra;
using namespace veltra::rec;
using veltra::test::TempFolder;

namespace {

// Writes a one-byte file at the path and sets both its access and modification times to `when`, in
// whole seconds, so the date and time the scan prints for it are known in advance.
void touchAt(const QString& path, const QDateTime& when) {
    test::writeAll(path, "x");
    const utimbuf t{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
    ::utime(QFile::encodeName(path).constData(), &t);
}

TEST(DiskScan, LinesInScanOrderWithoutHiddenOrMountedFolders) {
    TempFolder dir;
    const QString root = dir.path();
    const QDateTime when(QDate(2025, 3, 5), QTime(7, 8, 9));
    // The list mixes files the scan should report with ones it must leave out: a text file, a
    // hidden folder, a hidden file, and files under the two folders passed below as folders not to
    // enter.
    for (const char* name : {"b.mp3", "a.WAV", "z.wav", "notes.txt", "music/x.mp3", "music/deep/y.wav",
                             "music/c.wav", ".hidden/h.wav", ".h.wav", "proc/1/fake.wav", "other-disk/o.wav"})
        touchAt(root + QLatin1Char('/') + QString::fromLatin1(name), when);
    // a folder link would scan the same files twice (or forever)
    QFile::link(root + QStringLiteral("/music"), root + QStringLiteral("/loop"));

    // The second list names folders the scan must not go into; the expected result has nothing
    // from proc/ or other-disk/, and nothing through the loop link.
    DiskScan scan({root}, {root + QStringLiteral("/proc"), root + QStringLiteral("/other-disk")});
    scan.scan();
    QStringList paths;
    // Drops the root and its slash, so "<root>/music/c.wav" becomes "music/c.wav".
    for (const QString& line : scan.lines())
        paths.append(pathOfLine(line).mid(root.size() + 1));
    // sub-folders before a folder's own files, each by name; all WAV files before the MP3 files
    EXPECT_EQ(paths, (QStringList{QStringLiteral("music/deep/y.wav"), QStringLiteral("music/c.wav"),
                                  QStringLiteral("a.WAV"), QStringLiteral("z.wav"),
                                  QStringLiteral("music/x.mp3"), QStringLiteral("b.mp3")}));
    // Eighteen characters hold the fixed date and time fields: yyyyMMdd (8), two spaces, then
    // hh:mm:ss (8), in the local time `when` was built in.
    EXPECT_EQ(scan.lines().first().left(18), QStringLiteral("20250305  07:08:09"));
    // After a finished scan the progress stands at its end value.
    EXPECT_EQ(scan.progress(), DiskScan::kProgressEnd);
}

TEST(DiskScan, AFolderThatCannotBeReadGivesNothingAndTheRestIsScanned) {
    // Permission bits do not stop root from reading a folder, so the test cannot lock one.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempFolder dir;
    touchAt(dir.file(QStringLiteral("locked/a.wav")), QDateTime::currentDateTime());
    touchAt(dir.file(QStringLiteral("open/b.wav")), QDateTime::currentDateTime());
    // With no permissions at all, the folder cannot be listed or entered.
    QFile::setPermissions(dir.file(QStringLiteral("locked")), QFileDevice::Permissions{});
    DiskScan scan({dir.path()});
    scan.scan();
    // The permissions are restored so the temporary folder and its contents can be removed
    // afterwards.
    QFile::setPermissions(dir.file(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Only the readable folder's file is reported, and the scan did not stop at the locked one.
    ASSERT_EQ(scan.lines().size(), 1);
    EXPECT_TRUE(scan.lines().first().endsWith(QStringLiteral("/open/b.wav")));
}

TEST(DiskScan, VolumesToScan) {
    // a sysfs of the test's own: sdb is a USB stick, sdc says it is removable, sda is an internal disc
    TempFolder sys;
    // Builds a device folder holding a "removable" flag and a partition sub-folder, and links
    // class/block/<name>1 to that partition. This lets the scan follow a partition to its disc's
    // path and flag.
    auto disc = [&](const QString& name, const QString& at, bool removable) {
        const QString folder = sys.file(at + QLatin1Char('/') + name);
        test::writeAll(folder + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
        test::writeAll(folder + QLatin1Char('/') + name + QStringLiteral("1/partition"), "1\n");
        QDir().mkpath(sys.file(QStringLiteral("class/block")));
        QFile::link(folder + QLatin1Char('/') + name + QStringLiteral("1"),
                    sys.file(QStringLiteral("class/block/") + name + QStringLiteral("1")));
    };
    // sdb says it is not removable but sits under a USB path; sdc sits on ATA but says it is
    // removable. Both are expected to be left out.
    disc(QStringLiteral("sda"), QStringLiteral("devices/pci0000:00/ata1/block"), false);
    disc(QStringLiteral("sdb"), QStringLiteral("devices/pci0000:00/usb1/1-1/block"), false);
    disc(QStringLiteral("sdc"), QStringLiteral("devices/pci0000:00/ata2/block"), true);

    TempFolder mounts;
    // Makes a real folder under the mounts folder and returns its path, so these entries exist on
    // disk.
    auto at = [&](const char* name) {
        const QString p = mounts.file(QString::fromLatin1(name));
        QDir().mkpath(p);
        return p;
    };
    const QList<MountEntry> table = {
        {QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda1")},
        {QStringLiteral("/proc"), QStringLiteral("proc"), QStringLiteral("proc")},
        {QStringLiteral("/sys"), QStringLiteral("sysfs"), QStringLiteral("sysfs")},
        {QStringLiteral("/dev"), QStringLiteral("devtmpfs"), QStringLiteral("udev")},
        {QStringLiteral("/run"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs")},
        {QStringLiteral("/run/user/1000/doc"), QStringLiteral("fuse.portal"), QStringLiteral("portal")},
        {at("var-run-in-run"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs")},
        {at("snap/core"), QStringLiteral("squashfs"), QStringLiteral("/dev/loop0")},
        {at("sys-fs-cgroup"), QStringLiteral("cgroup2"), QStringLiteral("cgroup2")},
        {at("music"), QStringLiteral("xfs"), QStringLiteral("/dev/sda1")},
        {at("stick"), QStringLiteral("vfat"), QStringLiteral("/dev/sdb1")},
        {at("card"), QStringLiteral("exfat"), QStringLiteral("/dev/sdc1")},
        {at("share"), QStringLiteral("nfs4"), QStringLiteral("server:/share")},
        {at("music"), QStringLiteral("xfs"), QStringLiteral("/dev/sda1")}, // mounted twice
    };
    // Only the root disc, the xfs volume (listed once despite two entries) and the network share
    // remain. The fake sysfs root is passed so device lookups read the tree built above.
    EXPECT_EQ(scanRoots(table, sys.path()),
              (QStringList{QStringLiteral("/"), mounts.file(QStringLiteral("music")),
                           mounts.file(QStringLiteral("share"))}));
}

TEST(DiskScan, TheMountedVolumesOfThisMachineLeaveOutTheSystemsPseudoFolders) {
    const DiskScan scan = DiskScan::ofMountedVolumes();
    // Appending "/" to the prefix keeps a folder such as "/devices" from counting as inside
    // "/dev".
    for (const QString& root : scan.roots())
        for (const char* pseudo : {"/proc", "/sys", "/dev", "/run"})
            EXPECT_FALSE(root == QString::fromLatin1(pseudo) ||
                         root.startsWith(QString::fromLatin1(pseudo) + QLatin1Char('/')))
                << root.toStdString();
}

} // namespace

// radio.ini's "browse folders": only the named folders, in the order given, each without crossing into
// another mount; missing and repeated folders are passed over.
TEST(DiskScan, OnlyTheNamedFolders) {
    TempFolder dir;
    const QDateTime when(QDate(2025, 3, 5), QTime(7, 8, 9));
    for (const char* name : {"audio/a.wav", "audio/sub/b.mp3", "jingles/j.wav", "archive/old.wav"})
        touchAt(dir.file(QString::fromLatin1(name)), when);
    const ScanPlan plan =
        ScanPlan::ofFolders({dir.file(QStringLiteral("jingles")), dir.file(QStringLiteral("no-such-folder")),
                             dir.file(QStringLiteral("audio")), dir.file(QStringLiteral("jingles/"))});
    EXPECT_EQ(plan.roots.size(), 2);
    DiskScan scan(plan);
    scan.scan();
    QStringList paths;
    for (const QString& line : scan.lines())
        paths.append(pathOfLine(line).mid(dir.path().size() + 1));
    // Roots are scanned in the order given, jingles before audio. Inside audio, the WAV file comes
    // before the MP3 in the sub-folder.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("jingles/j.wav"), QStringLiteral("audio/a.wav"),
                                  QStringLiteral("audio/sub/b.mp3")}));
    // An empty list of folders gives a plan with no roots.
    EXPECT_TRUE(ScanPlan::ofFolders({}).roots.isEmpty());
}
