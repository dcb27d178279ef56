/*
 * Reads and writes the recorder's settings in radio.ini and the compression format in a QSettings
 * store, and works out which mounted volumes can hold recordings and which letter each one
 * carries. mountedVolumes filters and sorts what QStorageInfo reports. readDriveList reads the
 * remembered letters and hands them, with those volumes, to assignDriveLetters, which extends that
 * map in place. The resulting DriveList feeds the per-drive Selected HDs keys of
 * readRecorderSettings and writeRecorderSettings.
 */
#include "recorder/core/recordersettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>
#include <QtEndian>
#include <algorithm>

namespace veltra::rec {

namespace {

const QString kKeyCondition = QStringLiteral("Key Condition");
const QString kLevel = QStringLiteral("Level Settings");
const QString kGeneral = QStringLiteral("General Settings");
const QString kDisks = QStringLiteral("Selected HDs");
const QString kFilename = QStringLiteral("Filename");
const QString kLetters = QStringLiteral("Drive Letters");

// The file system type must equal a list entry exactly; these kernel and virtual file systems hold
// no recordings.
bool pseudoFileSystem(const QByteArray& type) {
    static const QList<QByteArray> kPseudo = {
        "tmpfs",   "devtmpfs",  "proc",        "sysfs",  "cgroup", "cgroup2",  "devpts",     "mqueue",
        "debugfs", "tracefs",   "securityfs",  "pstore", "bpf",    "autofs",   "efivarfs",   "configfs",
        "fusectl", "hugetlbfs", "binfmt_misc", "ramfs",  "nsfs",   "squashfs", "rpc_pipefs", "overlay"};
    return kPseudo.contains(type);
}

// A prefix counts only as itself or followed by '/', so "/dev" excludes "/dev/shm" but not
// "/devices".
bool systemMount(const QString& root) {
    for (const char* prefix : {"/boot", "/snap", "/proc", "/sys", "/dev", "/etc", "/var/lib/docker"})
        if (root == QLatin1String(prefix) || root.startsWith(QLatin1String(prefix) + QLatin1Char('/')))
            return true;
    // /run holds the system's own mounts; removable media mounted by the desktop are under /run/media.
    return root.startsWith(QLatin1String("/run")) && !root.startsWith(QLatin1String("/run/media/"));
}

} // namespace

// Drops volumes that are invalid, not ready, read-only or whose root is no directory. Every volume
// except "/" must also be a non-pseudo file system on a /dev device, outside the system mounts.
QList<Volume> mountedVolumes() {
    QList<Volume> result;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        const QString root = s.rootPath();
        if (!s.isValid() || !s.isReady() || s.isReadOnly() || !QFileInfo(root).isDir()) continue;
        const bool isRoot = root == QLatin1String("/");
        if (!isRoot &&
            (pseudoFileSystem(s.fileSystemType()) || systemMount(root) || !s.device().startsWith("/dev/")))
            continue;
        if (std::any_of(result.begin(), result.end(), [&](const Volume& v) { return v.root == root; }))
            continue;
        result.append({root, s.bytesAvailable()});
    }
    std::sort(result.begin(), result.end(), [](const Volume& a, const Volume& b) { return a.root < b.root; });
    return result;
}

QList<Drive> assignDriveLetters(const QList<Volume>& volumes, QMap<QChar, QString>& remembered) {
    QMap<QChar, QString> mounted; // letter -> root, of the volumes mounted now
    QList<Volume> rest;
    for (const Volume& v : volumes) {
        // remembered.key gives the first letter mapped to this root, or a null QChar when there is
        // none, so a volume seen before keeps its letter.
        const QChar known = remembered.key(v.root, QChar());
        if (!known.isNull())
            mounted[known] = v.root;
        else
            rest.append(v);
    }
    // A letter counts as free only when it is absent from `remembered`, so a letter held by a
    // volume that is away is never reused; the search runs from C to Z and never gives A or B.
    const auto freeLetter = [&]() -> QChar {
        for (char c = 'C'; c <= 'Z'; ++c)
            if (!remembered.contains(QLatin1Char(c))) return QLatin1Char(c);
        return QChar();
    };
    // The root file system is C when C is free.
    std::stable_sort(rest.begin(), rest.end(), [](const Volume& a, const Volume& b) {
        // Because true > false, this puts "/" first, and stable_sort keeps the other volumes in
        // mount-point order; "/" therefore takes the first free letter, which is C unless C is
        // already remembered.
        return (a.root == QLatin1String("/")) > (b.root == QLatin1String("/"));
    });
    for (const Volume& v : rest) {
        const QChar letter = freeLetter();
        if (letter.isNull()) break; // more than 24 volumes: the rest have no letter
        // Each new letter goes into both maps: into `remembered` so it is written back and kept,
        // and into `mounted` so it is listed now.
        remembered[letter] = v.root;
        mounted[letter] = v.root;
    }
    QList<Drive> drives;
    // QMap iterates in key order, so the drives come out sorted by letter. A volume whose free
    // space is unknown (-1) keeps its letter but is left out of the list.
    for (auto it = mounted.begin(); it != mounted.end(); ++it) {
        const auto v = std::find_if(volumes.begin(), volumes.end(),
                                    [&](const Volume& x) { return x.root == it.value(); });
        if (v != volumes.end() && v->bytesFree >= 0) drives.append({it.key(), it.value()});
    }
    return drives;
}

// Only keys that trim and upper-case to one letter from C to Z, with a non-empty root, are taken:
// " d " becomes D, while "A", "cd" or an empty value are ignored.
DriveList readDriveList(const IniFile& ini, const QList<Volume>& volumes) {
    DriveList list;
    for (const QString& key : ini.keys(kLetters)) {
        const QString k = key.trimmed().toUpper();
        if (k.size() != 1 || k[0] < QLatin1Char('C') || k[0] > QLatin1Char('Z')) continue;
        const QString root = ini.readString(kLetters, key);
        if (!root.isEmpty()) list.letters[k[0]] = root;
    }
    list.drives = assignDriveLetters(volumes, list.letters);
    return list;
}

QList<std::pair<QString, QString>> tagCodePageChoices() {
    return {
        {QStringLiteral("windows-1253"), QStringLiteral("Greek (Windows)")},
        {QStringLiteral("ISO-8859-7"), QStringLiteral("Greek (ISO)")},
        {QStringLiteral("windows-1252"), QStringLiteral("Western European (Windows)")},
        {QStringLiteral("ISO-8859-1"), QStringLiteral("Western European (ISO)")},
        {QStringLiteral("ISO-8859-15"), QStringLiteral("Western European with euro (ISO)")},
        {QStringLiteral("windows-1250"), QStringLiteral("Central European (Windows)")},
        {QStringLiteral("ISO-8859-2"), QStringLiteral("Central European (ISO)")},
        {QStringLiteral("windows-1251"), QStringLiteral("Cyrillic (Windows)")},
        {QStringLiteral("KOI8-R"), QStringLiteral("Russian (KOI8-R)")},
        {QStringLiteral("KOI8-U"), QStringLiteral("Ukrainian (KOI8-U)")},
        {QStringLiteral("ISO-8859-5"), QStringLiteral("Cyrillic (ISO)")},
        {QStringLiteral("windows-1254"), QStringLiteral("Turkish (Windows)")},
        {QStringLiteral("ISO-8859-9"), QStringLiteral("Turkish (ISO)")},
        {QStringLiteral("windows-1257"), QStringLiteral("Baltic (Windows)")},
        {QStringLiteral("windows-1255"), QStringLiteral("Hebrew (Windows)")},
        {QStringLiteral("windows-1256"), QStringLiteral("Arabic (Windows)")},
        {QStringLiteral("CP437"), QStringLiteral("DOS United States")},
        {QStringLiteral("CP850"), QStringLiteral("DOS Western European")},
    };
}

// Buttons 0, 1 and 3 stand for 10, 50 and 200 ms; 100 and any other value, such as 75, fall to
// button 2.
int stepButtonOf(int ms) {
    switch (ms) {
    case 10:
        return 0;
    case 50:
        return 1;
    case 200:
        return 3;
    default:
        return 2;
    }
}

RecorderSettings readRecorderSettings(const IniFile& ini, const QList<Drive>& drives) {
    RecorderSettings s;
    s.showFile = ini.readBool(kKeyCondition, QStringLiteral("show file"), false);
    s.ms = int(ini.readInteger(kKeyCondition, QStringLiteral("ms"), 100));
    s.autoRec = ini.readBool(kLevel, QStringLiteral("auto rec"), true);
    s.sensitivity = int(ini.readInteger(kLevel, QStringLiteral("sensitivity"), 10));
    s.compression = ini.readBool(kLevel, QStringLiteral("compression"), true);
    s.normalize = ini.readBool(kLevel, QStringLiteral("normalize"), true);
    // Values outside -120 to 0 are clamped, so 6 reads as 0 and -200 as -120.
    s.autoCueDbfs =
        int(std::clamp<qint64>(ini.readInteger(kLevel, QStringLiteral("auto cue dbfs"), -48), -120, 0));
    s.undo = ini.readBool(kGeneral, QStringLiteral("undo"), true);
    s.ask = ini.readBool(kGeneral, QStringLiteral("ask"), true);
    s.audioExtractor = ini.readString(kGeneral, QStringLiteral("audio extractor"));
    s.tagCodePage = ini.readString(kGeneral, QStringLiteral("tag code page"),
                                   QString::fromLatin1(kDefaultTagCodePageName));
    // The value is split on ';', each entry is trimmed and empty entries are dropped: " /a ; ;/b"
    // gives "/a" and "/b".
    for (const QString& f :
         ini.readString(kGeneral, QStringLiteral("browse folders")).split(QLatin1Char(';')))
        if (!f.trimmed().isEmpty()) s.browseFolders.append(f.trimmed());
    // Only the drives listed now get an entry, each checked by default; the key uses the
    // lower-case letter, as in "disk d".
    for (const Drive& d : drives)
        s.disks[d.letter] = ini.readBool(kDisks, QStringLiteral("disk ") + d.letter.toLower(), true);
    return s;
}

void writeRecorderSettings(IniFile& ini, const RecorderSettings& s, const DriveList& drives) {
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    QList<IniFile::Change> c{
        {kKeyCondition, QStringLiteral("show file"), b(s.showFile)},
        {kKeyCondition, QStringLiteral("ms"), QString::number(s.ms)},
        {kLevel, QStringLiteral("auto rec"), b(s.autoRec)},
        {kLevel, QStringLiteral("sensitivity"), QString::number(s.sensitivity)},
        {kLevel, QStringLiteral("compression"), b(s.compression)},
        {kLevel, QStringLiteral("normalize"), b(s.normalize)},
        {kLevel, QStringLiteral("auto cue dbfs"), QString::number(s.autoCueDbfs)},
        {kGeneral, QStringLiteral("undo"), b(s.undo)},
        {kGeneral, QStringLiteral("ask"), b(s.ask)},
        {kGeneral, QStringLiteral("audio extractor"), s.audioExtractor},
        {kGeneral, QStringLiteral("tag code page"), s.tagCodePage},
    };
    // A drive that is missing from s.disks is written as checked, the same default the read uses.
    for (const Drive& d : drives.drives)
        c.append({kDisks, QStringLiteral("disk ") + d.letter, b(s.disks.value(d.letter, true))});
    // Every remembered letter is written, including those of volumes that are away, so those
    // letters stay reserved.
    for (auto it = drives.letters.begin(); it != drives.letters.end(); ++it)
        c.append({kLetters, QString(it.key()), it.value()});
    ini.write(c);
}

qint64 takeRecordingNumber(IniFile& ini) {
    ini.reload(); // another recorder of the installation may have taken a number meanwhile
    // The leading "0" makes an absent or empty Num parse as 0. Num "41" reads as "041", gives 41,
    // and 42 is written and returned; "-5" becomes "0-5", fails to parse and throws.
    const QString text =
        QStringLiteral("0") + ini.readString(kFilename, QStringLiteral("Num"), QStringLiteral("0"));
    bool ok = false;
    const qint64 last = text.toLongLong(&ok);
    if (!ok)
        throw IniError(QStringLiteral("%1: [Filename] Num \"%2\" is not a whole number")
                           .arg(ini.path(), text.mid(1))
                           .toStdString());
    const qint64 next = last + 1;
    // The new number is written before it is returned, so a failed write throws and no number is
    // handed out.
    ini.writeString(kFilename, QStringLiteral("Num"), QString::number(next));
    return next;
}

QByteArray defaultCompressionFormat() {
    // MPEGLAYER3WAVEFORMAT: the wave format record and its 12 extra bytes.
    QByteArray r(30, '\0');
    auto* p = reinterpret_cast<uchar*>(r.data());
    qToLittleEndian<quint16>(0x0055, p + 0); // WAVE_FORMAT_MPEGLAYER3
    qToLittleEndian<quint16>(2, p + 2);      // channels
    qToLittleEndian<quint32>(44100, p + 4);
    qToLittleEndian<quint32>(128000 / 8, p + 8); // bytes a second
    qToLittleEndian<quint16>(1, p + 12);         // block align
    qToLittleEndian<quint16>(0, p + 14);         // bits a sample
    qToLittleEndian<quint16>(12, p + 16);        // extra bytes
    qToLittleEndian<quint16>(1, p + 18);         // MPEGLAYER3_ID_MPEG
    qToLittleEndian<quint32>(2, p + 20);         // padding off
    qToLittleEndian<quint16>(418, p + 24);       // block size
    qToLittleEndian<quint16>(1, p + 26);         // frames a block
    qToLittleEndian<quint16>(1393, p + 28);      // codec delay
    return r;
}

bool isWaveFormatRecord(const QByteArray& r) {
    // The extra-size field at offset 16 must lie inside the record, and that many bytes must
    // follow the first 18. The default record passes: 30 >= 18 + 12.
    if (r.size() < 18) return false;
    const quint16 extra = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(r.constData()) + 16);
    return r.size() >= 18 + extra;
}

QByteArray readCompression(QSettings& store) {
    const QVariant v = store.value(QStringLiteral("Compression"));
    if (!v.isValid()) return defaultCompressionFormat();
    // Because the value is cut to 1025 bytes before the check, a record that claims more extra
    // bytes than fit, such as 2000, fails and gives the default.
    const QByteArray bytes = v.toByteArray().left(1025); // the buffer it is read into
    if (!isWaveFormatRecord(bytes)) return defaultCompressionFormat();
    const quint16 extra = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData()) + 16);
    // Bytes past the stated extra are dropped: 40 stored bytes with an extra of 12 return the
    // first 30.
    return bytes.left(18 + extra);
}

void writeCompression(QSettings& store, const QByteArray& record) {
    store.setValue(QStringLiteral("Compression"), record);
    store.sync();
}

} // namespace veltra::rec
