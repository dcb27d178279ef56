// The recorder's settings: its own sections of radio.ini (Key Condition, Level Settings, General
// Settings, Selected HDs, Filename, Drive Letters), the compression format kept in the native settings
// store (the registry value `Compression`), and the drives recordings may go to.
//
// Drives. The recorder names recording drives by letter, as its settings and the operator do. On Linux
// a letter stands for a mounted volume (a file system the recorder may write to): the root file system
// is C; every other volume gets the lowest free letter from C to Z the first time the recorder sees it,
// in the order of the volumes' mount points, and keeps it from then on: the letters are remembered in
// radio.ini, section "Drive Letters" (key: the letter, value: the mount point), so that a volume
// mounted later never takes the letter of one that is away. A and B are never given (A is the diskette
// drive the browser skips). The drive list holds the letters whose volume is mounted and answers a
// free-space query now.
//
// Thread: GUI thread (the native settings store is read and written there).
#pragma once

#include "common/ini.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <utility>

class QSettings;

namespace veltra::rec {

inline constexpr const char* kDefaultTagCodePageName = "windows-1253";

// The code pages the settings dialog offers for tags: (name the system converter knows, what it covers).
QList<std::pair<QString, QString>> tagCodePageChoices();

// A mounted volume the recorder could record to.
struct Volume {
    QString root;          // the mount point
    qint64 bytesFree = -1; // -1: it does not answer a free-space query
};

struct Drive {
    QChar letter; // upper case
    QString root;
    bool operator==(const Drive&) const = default;
};

// The volumes mounted now that can hold recordings: writable, ready file systems on devices (and the
// root file system), not the system's pseudo file systems, boot or package mounts, in mount-point order.
QList<Volume> mountedVolumes();

// Letters for the volumes: remembered letters whose mount point is mounted keep it; "/" takes C when C is
// free; the rest take the lowest free letter from C. `remembered` is updated with the new letters (and
// keeps the letters of volumes that are away). The result is in letter order.
QList<Drive> assignDriveLetters(const QList<Volume>& volumes, QMap<QChar, QString>& remembered);

// The recording drives of radio.ini's remembered letters and the mounted volumes, without changing
// radio.ini (the letters are written with the other settings at close).
struct DriveList {
    QList<Drive> drives;
    QMap<QChar, QString> letters; // every letter ever given, to be written back
};
DriveList readDriveList(const IniFile& ini, const QList<Volume>& volumes);

// The keys of 4.8 with their defaults.
struct RecorderSettings {
    bool showFile = false; // Key Condition / show file
    int ms = 100;          // Key Condition / ms
    bool autoRec = true;   // Level Settings / auto rec
    int sensitivity = 10;  // Level Settings / sensitivity
    bool compression = true;
    bool normalize = true;
    int autoCueDbfs = -48; // Level Settings / auto cue dbfs: the silence threshold of the auto cue proposals
    bool undo = true;      // General Settings / undo
    bool ask = true;
    QString audioExtractor;
    // General Settings / tag code page: the single-byte code page ID3v1 tags are read in (the import).
    QString tagCodePage = QString::fromLatin1(kDefaultTagCodePageName);
    QMap<QChar, bool> disks; // Selected HDs / disk X, for the listed drives
    // General Settings / browse folders: the folders the hard-disk browser scans, separated by ";"; empty
    // (the default): every mounted volume. Set by the engineer in radio.ini; read only, never written.
    QStringList browseFolders;
};

// Reads the settings (unreadable numbers give the defaults; `disk x` is read with the lower-case letter).
RecorderSettings readRecorderSettings(const IniFile& ini, const QList<Drive>& drives);
// Writes them in the specified order, then the remembered drive letters, in one atomic update of
// radio.ini: other sections, comments and unknown keys stay as they are. Throws IniError.
void writeRecorderSettings(IniFile& ini, const RecorderSettings& settings, const DriveList& drives);

// The step button a value of `ms` presses: 0..3 for 10, 50, 100, 200; 2 (the 100 button) for others.
int stepButtonOf(int ms);

// The running number of recording files (Filename / Num): reads it (absent: 0), adds 1 and writes the
// new number back before the file exists. Throws IniError when Num is no integer (Num unchanged) or
// when radio.ini cannot be written.
qint64 takeRecordingNumber(IniFile& ini);

// The compression format: a wave format record (18 bytes and as many extra bytes as its extra-size field
// says). The default, when the store holds none: MPEG layer III, 44100 Hz, stereo, 128 kbit/s.
QByteArray defaultCompressionFormat();
bool isWaveFormatRecord(const QByteArray& record);
// The native settings store of the user: organisation "KVR", application "VELTRA" (the registry key
// Software\KVR\VELTRA), value "Compression".
QByteArray readCompression(QSettings& store); // at most 1025 bytes; the default when missing or bad
void writeCompression(QSettings& store, const QByteArray& record); // the whole record

} // namespace veltra::rec
