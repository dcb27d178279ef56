/*
 * Drives the external extraction program and moves its output into a library row. extractorCommand
 * turns the setting into a program and its arguments; startExtractor launches them detached, and
 * extractedFiles looks for audio files in the program's folder. takeExtraction checks the first of
 * those files with readAudioFile, moves it onto the row's target (by rename, or by copyOver across
 * file systems) and writes the row to the library.
 */
#include "recorder/import/extractor.h"

#include "common/openfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace veltra::rec {

namespace {

// Copies `from` to a temporary file beside `to`, flushed to the disk, and renames it over `to`.
bool copyOver(const QString& from, const QString& to, QString& reason) {
    const QString tmp = to + QStringLiteral(".part");
    // A leftover ".part" from an earlier attempt is removed first, since QFile::copy does not
    // overwrite an existing file.
    QFile::remove(tmp);
    if (!QFile::copy(from, tmp)) {
        reason = QStringLiteral("cannot copy %1 to %2").arg(from, tmp);
        return false;
    }
    const QByteArray name = QFile::encodeName(tmp);
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    // fsync runs before the rename so the new content is on disk before it replaces the old name;
    // errno is saved at once because close may change it.
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    // The ".part" lies beside `to`, so the rename stays on one file system and replaces `to` in
    // one step.
    if (!synced || std::rename(name.constData(), QFile::encodeName(to).constData()) != 0) {
        reason = QStringLiteral("cannot write %1: %2").arg(to, fileErrorText(synced ? errno : err));
        QFile::remove(tmp);
        return false;
    }
    return true;
}

} // namespace

QStringList extractorCommand(const QString& setting) {
    // A path as the settings' program chooser gives it, spaces and all, names the program whole.
    const QString whole = setting.trimmed();
    // Tested first so a path with spaces stays whole: "/opt/my ripper/rip", when it names an
    // existing file, gives one word instead of two.
    if (!whole.isEmpty() && QFileInfo(whole).isFile()) return {whole};
    return QProcess::splitCommand(setting);
}

bool startExtractor(const QString& setting, QString* error) {
    QStringList words = extractorCommand(setting);
    if (words.isEmpty()) {
        if (error) *error = QStringLiteral("no external audio extraction program is set");
        return false;
    }
    const QString program = words.takeFirst();
    if (!QProcess::startDetached(program, words)) {
        if (error) *error = QStringLiteral("%1 cannot be started").arg(program);
        return false;
    }
    return true;
}

QStringList extractedFiles(const QString& setting) {
    const QStringList words = extractorCommand(setting);
    if (words.isEmpty()) return {};
    // Files are looked for in the folder that holds the first word, resolved against the current
    // directory when the word is relative.
    const QDir folder = QFileInfo(words.first()).absoluteDir();
    QStringList out;
    for (const QFileInfo& f : folder.entryInfoList(QDir::Files, QDir::Name)) {
        // The suffix is lowercased so "Track.WAV" counts; QDir::Name sorts the list, and
        // takeExtraction uses the first entry.
        const QString suffix = f.suffix().toLower();
        if (suffix == QStringLiteral("mp3") || suffix == QStringLiteral("wav"))
            out.append(f.absoluteFilePath());
    }
    return out;
}

ExtractionResult takeExtraction(LibraryDatabase& library, const LibraryRow& row, const QString& setting,
                                const std::function<QString()>& createFilename) {
    ExtractionResult out;
    QString target = row.Filename;
    // An existing file under the row's name is replaced in place; otherwise createFilename names a
    // new one, and with no callback or an empty name nothing is touched.
    if (target.isEmpty() || !QFileInfo::exists(target)) {
        target = createFilename ? createFilename() : QString();
        if (target.isEmpty()) {
            out.state = ExtractionResult::State::NoName;
            return out;
        }
    }
    const QStringList files = extractedFiles(setting);
    if (files.isEmpty()) {
        out.state = ExtractionResult::State::NoFile;
        return out;
    }
    const QString source = files.first();
    const FileReading reading = readAudioFile(source, TagCodePage::greek());
    // A file with no length is refused before anything is moved, so the row's file stays as it
    // was.
    if (reading.lengthMs <= 0) {
        out.state = ExtractionResult::State::Failed;
        out.reason = QStringLiteral("%1: %2").arg(source, reading.reason);
        return out;
    }
    // The target's folder is created first, since the rename fails without it.
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QByteArray from = QFile::encodeName(source);
    if (std::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        // EXDEV means the two paths lie on different file systems; only then is a copy tried, and
        // the source is removed only after the copy has replaced the target.
        if (errno != EXDEV || !copyOver(source, target, out.reason)) {
            // A reason from copyOver is kept; otherwise the rename's own errno is described.
            if (out.reason.isEmpty())
                out.reason =
                    QStringLiteral("cannot move %1 to %2: %3").arg(source, target, fileErrorText(errno));
            out.state = ExtractionResult::State::Failed;
            return out;
        }
        QFile::remove(source);
    }
    out.row = row;
    out.row.Filename = target;
    out.row.Start = 0;
    // The cues cover the whole new file, from 0 to its length in milliseconds.
    out.row.End = reading.lengthMs;
    // A nonzero Aa updates the stored row; with 0 the row is appended and Aa takes append's return
    // value.
    if (out.row.Aa != 0)
        library.update(out.row);
    else
        out.row.Aa = library.append(out.row);
    out.state = ExtractionResult::State::Taken;
    return out;
}

} // namespace veltra::rec
