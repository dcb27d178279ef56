// The internet streams as radio.ini and stream.pass hold them.
//
// radio.ini: section "Streaming" for the first stream, "Streaming 2", "Streaming 3", ... for more (read in
// order up to the first missing one), keys "enabled" (1/0), "server", "port", "mount", "user", "format"
// ("mp3" or "ogg"), "bitrate" (kbit/s), "samplerate" (Hz), "name", "genre", "description", "public" (1/0).
// The section "Streaming" also holds "breaktitles" (1: commercials and jingles show their own title, 0: the
// station's name instead).
//
// stream.pass in the installation folder: the passwords, one line per stream in the same order. It must be
// readable by the station's user only (mode 600): a file others can read is refused with a message that
// says so, and no stream is sent. Passwords are never written to radio.ini, logged or shown.
//
// Thread: any.
#pragma once

#include "audio/streamencoder.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace veltra {
class IniFile;
}

namespace veltra::audio {

struct StreamConfig {
    bool enabled = false;
    QString server = QStringLiteral("localhost");
    int port = 8000;
    QString mount = QStringLiteral("/live");
    QString user = QStringLiteral("source");
    StreamFormat format = StreamFormat::Mp3;
    int bitrate = 128;
    int sampleRate = 44100;
    QString name, genre, description;
    bool isPublic = false;

    bool operator==(const StreamConfig&) const = default;
};

struct StreamingSettings {
    QList<StreamConfig> streams;
    bool breakTitles = true; // commercials and jingles: their title (true) or the station's name

    bool operator==(const StreamingSettings&) const = default;
};

inline constexpr int kMaxStreams = 4;

QString streamSection(int index);       // "Streaming", "Streaming 2", ...
QString formatKey(StreamFormat format); // "mp3", "ogg"

// Reads the streams (values outside their range are brought into it; `adjusted` gets a line for each).
StreamingSettings readStreamingSettings(const IniFile& ini, QStringList* adjusted = nullptr);
// Writes every stream's section, and empties the sections of streams that were removed. Throws IniError.
void writeStreamingSettings(IniFile& ini, const StreamingSettings& settings);

// The passwords of stream.pass in `folder`; empty list and no error when the file does not exist. Refused
// (error set, empty list) when others than the owner can read it or it cannot be read.
QStringList readStreamPasswords(const QString& folder, QString* error);
// Writes stream.pass (mode 600 from its creation, replaced atomically). False with error on failure.
bool writeStreamPasswords(const QString& folder, const QStringList& passwords, QString* error);
QString streamPasswordPath(const QString& folder);

} // namespace veltra::audio
