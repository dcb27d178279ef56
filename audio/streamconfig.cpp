/*
 * Reads and writes the streaming settings in the ini file, and the stream passwords in a separate
 * file. readStreamingSettings walks the sections "Streaming", "Streaming 2" and so on, up to
 * kMaxStreams. It clamps numbers and normalizes mount and format, and when adjusted is given it
 * notes each value it changed there. writeStreamingSettings sends every key as one batch of
 * changes. Passwords sit one per line in stream.pass in the given folder. Reading it refuses a
 * file that is not regular or that any group or other permission bit opens.
 */
#include "audio/streamconfig.h"

#include "common/ini.h"
#include "common/openfile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::audio {

namespace {

// For example, port=70000 returns 65535 and, when adjusted is non-null, adds "[Streaming]
// port=70000 is taken as 65535".
int clamped(const IniFile& ini, const QString& section, const char* key, int def, int low, int high,
            QStringList* adjusted) {
    const qint64 v = ini.readInteger(section, QString::fromLatin1(key), def);
    const qint64 c = std::clamp<qint64>(v, low, high);
    if (c != v && adjusted)
        *adjusted << QStringLiteral("[%1] %2=%3 is taken as %4")
                         .arg(section, QString::fromLatin1(key))
                         .arg(v)
                         .arg(c);
    return int(c);
}

} // namespace

QString streamSection(int index) {
    // Index 0 gives "Streaming", and index 1 gives "Streaming 2".
    return index == 0 ? QStringLiteral("Streaming") : QStringLiteral("Streaming %1").arg(index + 1);
}

QString formatKey(StreamFormat format) {
    return format == StreamFormat::Ogg ? QStringLiteral("ogg") : QStringLiteral("mp3");
}

QString streamPasswordPath(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("stream.pass"));
}

StreamingSettings readStreamingSettings(const IniFile& ini, QStringList* adjusted) {
    StreamingSettings s;
    // breaktitles is always read from the first section, even when no stream is configured.
    s.breakTitles = ini.readBool(streamSection(0), QStringLiteral("breaktitles"), true);
    for (int i = 0; i < kMaxStreams; ++i) {
        const QString sec = streamSection(i);
        // The first missing or keyless section ends the list, so sections after a gap are not
        // read.
        if (!ini.hasSection(sec) || ini.keys(sec).isEmpty()) break;
        StreamConfig c;
        c.enabled = ini.readBool(sec, QStringLiteral("enabled"), false);
        c.server = ini.readString(sec, QStringLiteral("server"), c.server);
        c.port = clamped(ini, sec, "port", c.port, 1, 65535, adjusted);
        c.mount = ini.readString(sec, QStringLiteral("mount"), c.mount);
        // A mount "live" becomes "/live".
        if (!c.mount.startsWith(u'/')) c.mount.prepend(u'/');
        c.user = ini.readString(sec, QStringLiteral("user"), c.user);
        // The value is lower-cased, so "OGG" is taken as ogg without a note; any other value, such
        // as "aac", becomes mp3 and is noted.
        const QString format = ini.readString(sec, QStringLiteral("format"), QStringLiteral("mp3")).toLower();
        c.format = format == QLatin1String("ogg") ? StreamFormat::Ogg : StreamFormat::Mp3;
        if (format != QLatin1String("ogg") && format != QLatin1String("mp3") && adjusted)
            *adjusted << QStringLiteral("[%1] format=%2 is taken as mp3").arg(sec, format);
        c.bitrate = clamped(ini, sec, "bitrate", c.bitrate, 32, 320, adjusted);
        c.sampleRate = clamped(ini, sec, "samplerate", c.sampleRate, 22050, 48000, adjusted);
        c.name = ini.readString(sec, QStringLiteral("name"));
        c.genre = ini.readString(sec, QStringLiteral("genre"));
        c.description = ini.readString(sec, QStringLiteral("description"));
        c.isPublic = ini.readBool(sec, QStringLiteral("public"), false);
        s.streams.append(c);
    }
    return s;
}

void writeStreamingSettings(IniFile& ini, const StreamingSettings& s) {
    QList<IniFile::Change> changes;
    const auto put = [&changes](const QString& sec, const char* key, const QString& value) {
        changes.append({sec, QString::fromLatin1(key), value});
    };
    // Streams beyond kMaxStreams are not written.
    for (int i = 0; i < s.streams.size() && i < kMaxStreams; ++i) {
        const StreamConfig& c = s.streams[i];
        const QString sec = streamSection(i);
        put(sec, "enabled", c.enabled ? QStringLiteral("1") : QStringLiteral("0"));
        put(sec, "server", c.server);
        put(sec, "port", QString::number(c.port));
        put(sec, "mount", c.mount);
        put(sec, "user", c.user);
        put(sec, "format", formatKey(c.format));
        put(sec, "bitrate", QString::number(c.bitrate));
        put(sec, "samplerate", QString::number(c.sampleRate));
        put(sec, "name", c.name);
        put(sec, "genre", c.genre);
        put(sec, "description", c.description);
        put(sec, "public", c.isPublic ? QStringLiteral("1") : QStringLiteral("0"));
    }
    put(streamSection(0), "breaktitles", s.breakTitles ? QStringLiteral("1") : QStringLiteral("0"));
    // A removed stream stays in the file switched off, so that nothing of it is sent.
    for (int i = int(s.streams.size()); i < kMaxStreams; ++i)
        if (ini.hasSection(streamSection(i)) && ini.hasKey(streamSection(i), QStringLiteral("enabled")))
            put(streamSection(i), "enabled", QStringLiteral("0"));
    // All keys go to the file in a single write() call.
    ini.write(changes);
}

QStringList readStreamPasswords(const QString& folder, QString* error) {
    const QString path = streamPasswordPath(folder);
    // Never waits: a FIFO or a device in the file's place is refused like any file that is not a plain one.
    const int fd = openRegularFile(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file is no error: the result is an empty list and error is left untouched.
        if (errno == ENOENT) return {};
        *error = errno == kNotRegularFile
                     ? QStringLiteral("%1 is no regular file").arg(path)
                     : QStringLiteral("%1 cannot be read: %2").arg(path, fileErrorText(errno));
        return {};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, fileErrorText(errno));
        ::close(fd);
        return {};
    }
    // Any group or other bit, even execute, refuses the file; modes 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        *error = QStringLiteral("%1 can be read by other users: no stream is sent until only the station's "
                                "user can read it (chmod 600 %1)")
                     .arg(path);
        return {};
    }
    QFile file;
    QStringList lines;
    // With AutoCloseHandle, QFile closes fd; if open() fails, fd is closed here instead.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QByteArray bytes = file.readAll();
        // '\r' is stripped for CRLF files. For example, "a\nb\n" splits into "a", "b", "", and the
        // final empty entry is dropped, giving ["a", "b"]. Empty lines in between stay.
        for (const QByteArray& line : bytes.split('\n'))
            lines << QString::fromUtf8(line).remove(u'\r');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    } else {
        ::close(fd);
    }
    return lines;
}

bool writeStreamPasswords(const QString& folder, const QStringList& passwords, QString* error) {
    const QString path = streamPasswordPath(folder);
    QByteArray bytes;
    for (const QString& p : passwords)
        bytes += p.toUtf8().replace('\n', "") + '\n';
    // A non-zero result is an errno code, turned into text by strerror.
    if (const int failure = writeOwnerOnlyFile(path, bytes); failure != 0) {
        *error = QStringLiteral("%1 cannot be written: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    return true;
}

} // namespace veltra::audio
