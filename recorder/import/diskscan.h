// The scan behind the hard-disk browser: every WAV and MP3 file ("*.wav", "*.mp3", any case) on the
// mounted volumes, as list lines of three fixed fields: characters 1 to 10 the file's date of change as
// yyyymmdd and two spaces, 11 to 18 its time hh:mm:ss, from 19 on its full path.
//
// What is scanned: every mounted volume that holds files of its own, each from its root, without
// crossing into another mount. Left out: pseudo and memory file systems (/proc, /sys, /dev, /run and
// every file system of such a type: proc, sysfs, tmpfs, cgroup, ...), read-only images (squashfs), and
// removable media (USB sticks, memory cards, discs the system marks removable): the library records
// only where a file is, so a track linked to a stick would fall silent on the air once the stick is
// taken out; such files are copied to a disk first. Names beginning with "." are hidden and skipped,
// symbolic links are not followed, and a folder that cannot be read contributes nothing.
//
// Order (the browser's "File name" order): volume by volume; in a folder, its sub-folders (by name)
// before its own files (by name); a volume's WAV files before its MP3 files.
//
// Thread: scan() runs on a worker thread; progress() and cancel() may be called from any thread meanwhile.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

namespace veltra::rec {

// A mounted file system as the system lists it.
struct MountEntry {
    QString root;   // where it is mounted
    QString fsType; // "ext4", "proc", ...
    QString device; // "/dev/sda1", ...
};

QList<MountEntry> mountedFileSystems();

// Whether the disc of a block device ("/dev/sdb1") is removable: its removable flag is set, or it sits
// on USB. `sysRoot` is "/sys" (a folder of the test's own in tests).
bool removableDevice(const QString& device, const QString& sysRoot = QStringLiteral("/sys"));

// The roots to scan among `mounts`, in mount order, with pseudo file systems, removable media and
// repeated roots left out.
QStringList scanRoots(const QList<MountEntry>& mounts, const QString& sysRoot = QStringLiteral("/sys"));

// A line's fixed fields.
inline constexpr int kLinePathColumn = 18; // the path starts at character 19 (index 18)
QString lineText(const QString& path, qint64 modifiedSecs);
inline QString pathOfLine(const QString& line) {
    return line.mid(kLinePathColumn);
}

// What a scan covers: its roots in order, and the folders it never enters.
struct ScanPlan {
    QStringList roots;
    QSet<QString> skipped;
    // The volumes scanRoots() gives; every mount point is skipped (each volume is scanned from its own
    // root, or not at all).
    static ScanPlan ofMountedVolumes();
    // Only the named folders, in the order given (radio.ini's "browse folders"): each scanned from
    // itself without crossing into another mount, as a volume is; a folder that does not exist and a
    // repeated one are left out.
    static ScanPlan ofFolders(const QStringList& folders);
};

class DiskScan {
  public:
    explicit DiskScan(const ScanPlan& plan) : DiskScan(plan.roots, plan.skipped) {}
    // `roots` are scanned in order; the folders in `skipped` (mount points of other volumes) are never
    // entered.
    explicit DiskScan(QStringList roots, QSet<QString> skipped = {});
    // The volumes scanRoots() gives, skipping every other mount point.
    static DiskScan ofMountedVolumes();

    void scan(); // fills lines(); stops early after cancel()
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }

    // 0..kProgressEnd: each root a share, moved within it by the entries seen against the entries its
    // file system holds.
    static constexpr int kProgressEnd = 20000;
    int progress() const;

    const QStringList& roots() const { return m_roots; }
    // The lines in scan order (after scan() returned).
    const QStringList& lines() const { return m_lines; }
    QStringList takeLines() { return std::move(m_lines); }

  private:
    struct Walk;
    QStringList m_roots;
    QSet<QString> m_skipped;
    QStringList m_lines;
    std::atomic<bool> m_cancel{false};
    // Worker -> any thread, relaxed: lone values for a gauge.
    std::atomic<int> m_rootIndex{0};
    std::atomic<qint64> m_seen{0};
    std::atomic<qint64> m_expected{1};
};

} // namespace veltra::rec
