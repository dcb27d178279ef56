/*
 * Finds the WAV and MP3 files under a set of roots and turns each into a dated list line. ScanPlan
 * picks the roots, from the mounted volumes filtered by scanRoots or from named folders, together
 * with a set of folders never entered. DiskScan walks each root in turn through Walk, which
 * recurses by directory descriptor, stays on the root's device and gathers WAV and MP3 lines apart
 * before they are appended to m_lines. While scan() runs, m_rootIndex, m_seen and m_expected feed
 * progress(), and m_cancel is polled before each subfolder.
 */
#include "recorder/import/diskscan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace veltra::rec {

namespace {

const QSet<QString>& pseudoTypes() {
    // Matched exactly against QStorageInfo's type string; a mount of any of these types is dropped
    // by scanRoots.
    static const QSet<QString> types = {
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),
        QStringLiteral("tmpfs"),
        QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("pstore"),
        QStringLiteral("bpf"),
        QStringLiteral("configfs"),
        QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),
        QStringLiteral("squashfs"),
        QStringLiteral("selinuxfs"),
        QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.lxcfs"),
    };
    return types;
}

bool underPseudoFolder(const QString& root) {
    // A root equal to one of these folders or below it is left out; the added '/' keeps "/device"
    // or "/runs" from matching "/dev" or "/run".
    for (const char* p : {"/proc", "/sys", "/dev", "/run"}) {
        const QString folder = QString::fromLatin1(p);
        if (root == folder || root.startsWith(folder + QLatin1Char('/'))) return true;
    }
    return false;
}

QString readSmall(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // At most 64 bytes are read; an unreadable file gives an empty string, which never equals "1".
    return QString::fromLatin1(f.read(64)).trimmed();
}

bool endsWithNoCase(const char* name, size_t n, const char* ext) {
    const size_t e = std::strlen(ext);
    // The strict > keeps a name that is only the extension, such as ".wav", from matching; case is
    // ignored, so "SONG.MP3" matches.
    return n > e && strncasecmp(name + n - e, ext, e) == 0;
}

} // namespace

QList<MountEntry> mountedFileSystems() {
    QList<MountEntry> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
        out.append(
            {s.rootPath(), QString::fromLatin1(s.fileSystemType()), QString::fromLocal8Bit(s.device())});
    return out;
}

bool removableDevice(const QString& device, const QString& sysRoot) {
    // Only /dev/ paths can be looked up under class/block; any other device counts as not
    // removable.
    if (!device.startsWith(QStringLiteral("/dev/"))) return false;
    const QString name = device.mid(5);
    const QString block = sysRoot + QStringLiteral("/class/block/") + name;
    QFileInfo link(block);
    if (!link.exists()) return false;
    // The class/block entry is a link; resolving it gives the device's own folder, whose path
    // shows the bus it sits on.
    QString disc = link.canonicalFilePath();
    // A partition's folder holds a "partition" file and lies inside its disc's folder, so the
    // parent holds the disc's removable flag.
    if (QFileInfo::exists(disc + QStringLiteral("/partition"))) disc = QFileInfo(disc).path(); // the disc
    if (readSmall(disc + QStringLiteral("/removable")) == QStringLiteral("1")) return true;
    return disc.contains(QStringLiteral("/usb"));
}

QStringList scanRoots(const QList<MountEntry>& mounts, const QString& sysRoot) {
    QStringList out;
    for (const MountEntry& m : mounts) {
        // Cheap tests on type and path come first; the removable test reads files under sysRoot.
        if (pseudoTypes().contains(m.fsType) || underPseudoFolder(m.root)) continue;
        if (!QFileInfo(m.root).isDir()) continue; // a file bound over another (containers)
        if (removableDevice(m.device, sysRoot)) continue;
        // A root mounted twice is kept once, at its first position.
        if (!out.contains(m.root)) out.append(m.root);
    }
    return out;
}

QString lineText(const QString& path, qint64 modifiedSecs) {
    const time_t t = time_t(modifiedSecs);
    struct tm local {};
    ::localtime_r(&t, &local);
    char head[32];
    // The year is taken modulo 10000 so the head stays 8 + 2 + 8 = 18 characters and the path
    // always starts at kLinePathColumn.
    std::snprintf(head, sizeof head, "%04d%02d%02d  %02d:%02d:%02d", (local.tm_year + 1900) % 10000,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(head) + path;
}

DiskScan::DiskScan(QStringList roots, QSet<QString> skipped)
    : m_roots(std::move(roots)), m_skipped(std::move(skipped)) {}

ScanPlan ScanPlan::ofMountedVolumes() {
    const QList<MountEntry> mounts = mountedFileSystems();
    ScanPlan plan;
    plan.roots = scanRoots(mounts);
    for (const MountEntry& m : mounts)
        plan.skipped.insert(m.root);
    return plan;
}

ScanPlan ScanPlan::ofFolders(const QStringList& folders) {
    ScanPlan plan;
    for (const QString& f : folders) {
        const QFileInfo info(f);
        if (!info.isDir()) continue;
        // Canonical paths resolve links and "..", so two spellings of one folder give a single
        // root.
        const QString root = info.canonicalFilePath();
        if (!root.isEmpty() && !plan.roots.contains(root)) plan.roots.append(root);
    }
    for (const MountEntry& m : mountedFileSystems())
        if (!plan.roots.contains(m.root)) plan.skipped.insert(m.root);
    return plan;
}

DiskScan DiskScan::ofMountedVolumes() {
    return DiskScan(ScanPlan::ofMountedVolumes());
}

int DiskScan::progress() const {
    // Each root gets kProgressEnd / count. Within a root, entries seen against the used inode
    // count move the gauge, capped one below the share. Example: 4 roots give a share of 5000; at
    // root 1 with 3000 of 6000 entries seen, 5000 + 2500 = 7500.
    const int count = std::max<int>(1, int(m_roots.size()));
    const int index = std::min(m_rootIndex.load(std::memory_order_relaxed), count);
    const qint64 seen = m_seen.load(std::memory_order_relaxed);
    const qint64 expected = std::max<qint64>(1, m_expected.load(std::memory_order_relaxed));
    const qint64 share = kProgressEnd / count;
    const qint64 within = index < count ? std::min(share - 1, seen * share / expected) : 0;
    return int(std::min<qint64>(kProgressEnd, index * share + within));
}

// One root's walk: the WAV and MP3 lines apart, joined at the end.
struct DiskScan::Walk {
    DiskScan& scan;
    // The root's st_dev; a subfolder on any other device is not entered.
    dev_t device = 0;
    QStringList wav, mp3;
    // The current folder's path in local encoding, ending in '/'; each name is appended and then
    // cut back to `base`.
    std::string path;

    // Takes ownership of fd: fdopendir adopts it and closedir closes it, and if fdopendir fails it
    // is closed here.
    void folder(int fd) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        std::vector<std::string> folders, files;
        while (const dirent* e = ::readdir(dir)) {
            // Counted before any filtering, so hidden names, "." and ".." also move the gauge.
            scan.m_seen.fetch_add(1, std::memory_order_relaxed);
            if (e->d_name[0] == '.') continue;
            unsigned char type = e->d_type;
            // Some file systems give no type from readdir; fstatat then decides without following
            // links, so a symbolic link stays DT_UNKNOWN and is dropped.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            const size_t n = std::strlen(e->d_name);
            if (type == DT_DIR)
                folders.emplace_back(e->d_name, n);
            else if (type == DT_REG &&
                     (endsWithNoCase(e->d_name, n, ".wav") || endsWithNoCase(e->d_name, n, ".mp3")))
                files.emplace_back(e->d_name, n);
        }
        // Byte-wise sorts give the name order of the lines.
        std::sort(folders.begin(), folders.end());
        std::sort(files.begin(), files.end());
        const size_t base = path.size();
        for (const std::string& name : folders) {
            // Cancel is checked before each subfolder, so a deep walk unwinds folder by folder.
            if (scan.cancelled()) break;
            path.append(name);
            const QString qpath = QFile::decodeName(path.c_str());
            if (!scan.m_skipped.contains(qpath)) {
                const int sub =
                    ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat st {};
                // A subfolder on another device is a mount point missing from skipped; it is
                // closed without being entered.
                if (sub >= 0 && ::fstat(sub, &st) == 0 && st.st_dev == device) {
                    path.push_back('/');
                    // The nested call takes ownership of `sub`.
                    folder(sub);
                } else if (sub >= 0) {
                    ::close(sub);
                }
            }
            // Cuts the path back so the next sibling starts from this folder.
            path.resize(base);
        }
        for (const std::string& name : files) {
            struct stat st {};
            // A file that vanished since readdir fails here and is skipped; the stat also gives
            // the time of change for the line.
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            path.append(name);
            const QString line = lineText(QFile::decodeName(path.c_str()), qint64(st.st_mtim.tv_sec));
            (endsWithNoCase(name.c_str(), name.size(), ".wav") ? wav : mp3).append(line);
            path.resize(base);
        }
        ::closedir(dir);
    }
};

void DiskScan::scan() {
    // Cleared so a repeated scan does not add to the last one's lines.
    m_lines.clear();
    for (int i = 0; i < m_roots.size() && !cancelled(); ++i) {
        m_rootIndex.store(i, std::memory_order_relaxed);
        m_seen.store(0, std::memory_order_relaxed);
        const QByteArray root = QFile::encodeName(m_roots[i]);
        struct statvfs vfs {};
        qint64 expected = 1;
        // Expected entries are the file system's used inodes (total less free); when statvfs fails
        // or reports none in use, 1 keeps progress() from dividing by zero.
        if (::statvfs(root.constData(), &vfs) == 0 && vfs.f_files > vfs.f_ffree)
            expected = qint64(vfs.f_files - vfs.f_ffree);
        m_expected.store(expected, std::memory_order_relaxed);

        // The root itself is opened with links followed; only entries below it are opened without
        // following.
        const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        Walk walk{*this, st.st_dev, {}, {}, root.toStdString()};
        // Makes the path end in '/' so names can be appended directly; "/" stays "/".
        if (walk.path.empty() || walk.path.back() != '/') walk.path.push_back('/');
        walk.folder(fd);
        // This root's WAV lines, then its MP3 lines.
        m_lines.append(walk.wav);
        m_lines.append(walk.mp3);
    }
    // Storing the root count makes progress() report its final value, also after a cancel.
    m_rootIndex.store(int(m_roots.size()), std::memory_order_relaxed);
}

} // namespace veltra::rec
