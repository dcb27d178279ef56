/*
 * Gathers everything one file gives a library row before the library is touched: the path length
 * check, whether it plays, its length from an MPEG header or the decoder's probe, and its ID3v1
 * tag. linkedRow copies this into a row. linkFiles runs readAudioFile over the files chosen in the
 * browser, updates the current row with the first usable file and appends rows for the others.
 */
#include "recorder/import/importcore.h"

#include "audio/decoder.h"
#include "recorder/import/mpeglength.h"

#include <QFile>
#include <limits>

namespace veltra::rec {

FileReading readAudioFile(const QString& path, const TagCodePage& codePage) {
    FileReading out;
    // Checked before any disk access, so a path too long for the Filename field costs nothing.
    if (path.size() > kFilenameSize) {
        out.reason = QStringLiteral("its path is longer than the library's %1 characters").arg(kFilenameSize);
        return out;
    }
    const std::string name = QFile::encodeName(path).toStdString();
    // Sets the reason and returns the reading unusable. An empty detail gives the plain message
    // without parentheses.
    auto unplayable = [&](const std::string& why) {
        out.reason = why.empty() ? QStringLiteral("not an audio file that can be played")
                                 : QStringLiteral("not an audio file that can be played (%1)")
                                       .arg(QString::fromStdString(why));
        return out;
    };
    audio::AudioFile file;
    std::string why;
    if (!file.open(name, why)) return unplayable(why);
    const audio::Content content = audio::sniffContent(file);
    if (content.kind == audio::Content::Unknown) return unplayable(content.why);

    // An MPEG file's length from its Xing or Info header when it has one; otherwise the decoder's scan.
    int64_t ms = 0;
    // The decoder's full probe runs only when no length header was found.
    if (const auto header = mpegLengthFromHeader(file, content)) {
        ms = header->ms();
    } else {
        const audio::FileInfo info = audio::probeFile(name, &why);
        if (!info.usable()) return unplayable(why);
        ms = info.lengthMs();
    }
    // A length that is zero, negative or beyond qint32 cannot be stored as End.
    if (ms <= 0 || ms > std::numeric_limits<qint32>::max()) {
        out.reason = QStringLiteral("its length cannot be held as a cue point");
        return out;
    }
    out.lengthMs = qint32(ms);
    // The sniffed kind picks the reader: MPEG goes through TagLib, anything else has its WAV
    // trailer read from the already open file.
    out.tag = content.kind == audio::Content::Mpeg ? readMpegId3v1(path, codePage)
                                                   : readWavId3v1(file, content, codePage);
    if (out.tag.state == TagReading::State::Broken) {
        out.reason = QStringLiteral("a broken ID3v1 tag: %1").arg(out.tag.problem);
        return out;
    }
    out.usable = true;
    return out;
}

LibraryRow linkedRow(LibraryRow base, const QString& path, const FileReading& reading,
                     const ImportContext& context) {
    base.Filename = path;
    if (base.Title.isEmpty()) fillFromTag(base, reading.tag, path, context.fallbackKind);
    base.Start = 0;
    base.End = reading.lengthMs;
    return base;
}

LinkResult linkFiles(LibraryDatabase& library, std::optional<LibraryRow> current, bool currentIsNew,
                     const QStringList& files, const ImportContext& context,
                     const std::function<void(int, int)>& progress) {
    LinkResult out;
    // Only a new track with several files takes them all. For example, 3 files on a new track give
    // total 3, and 3 files otherwise give total 1. An empty list gives 0.
    const int last = files.size() > 1 && currentIsNew ? int(files.size()) - 1 : 0;
    const int total = files.isEmpty() ? 0 : last + 1;
    bool currentTaken = false;
    for (int i = 0; i < total; ++i) {
        const QString& path = files[i];
        const FileReading reading = readAudioFile(path, context.codePage);
        if (!reading.usable) {
            out.skipped.append({path, reading.reason});
            // A broken tag ends the loop, while an unplayable file only moves on. With total 1 the
            // two cases end the same way.
            if (reading.tag.state == TagReading::State::Broken) {
                out.stopped = true;
                break;
            }
            if (progress) progress(i + 1, total);
            continue;
        }
        // The first usable file goes to the current row, keeping its key Aa. Every later usable
        // file, or the first one when there is no current row, gets an appended row.
        if (current && !currentTaken) {
            LibraryRow row = linkedRow(*current, path, reading, context);
            row.Aa = current->Aa;
            library.update(row);
            out.keys.append(row.Aa);
            currentTaken = true;
        } else {
            LibraryRow fresh;
            fresh.Year = context.currentYear;
            out.keys.append(library.append(linkedRow(fresh, path, reading, context)));
            currentTaken = true;
        }
        if (progress) progress(i + 1, total);
    }
    return out;
}

} // namespace veltra::rec
