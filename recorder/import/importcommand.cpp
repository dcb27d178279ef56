#include "recorder/import/importcommand.h"

#include "common/installation.h"
#include "common/library.h"
#include "recorder/import/importcore.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace veltra::rec {

namespace {

// Rows are written in transactions of up to this many rows or this long a stretch of reading: each commit
// waits for the disk, and a crash loses at most the last one (a new run recognises the rows before it).
constexpr int kBatchRows = 5000;
constexpr qint64 kBatchMs = 2000;

struct Command {
    QString folder;
    QString kind;
    bool kindGiven = false;
    bool recursive = false;
};

const char* const kUsage = "usage: recorder --import FOLDER [--kind KIND] [--recursive]";

bool parse(QStringList args, Command& c, QString& error) {
    if (!args.isEmpty() && !args.first().startsWith(QStringLiteral("--")))
        args.removeFirst(); // a program name
    if (args.value(0) != QStringLiteral("--import") || args.size() < 2) {
        error = QString::fromLatin1(kUsage);
        return false;
    }
    c.folder = args[1];
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--recursive")) {
            c.recursive = true;
        } else if (args[i] == QStringLiteral("--kind") && i + 1 < args.size()) {
            c.kind = args[++i];
            c.kindGiven = true;
        } else {
            error = QStringLiteral("unknown argument \"%1\"; %2").arg(args[i], QString::fromLatin1(kUsage));
            return false;
        }
    }
    return true;
}

QStringList filesOf(const QString& folder, bool recursive) {
    QStringList out;
    QDirIterator it(folder, QDir::Files,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        out.append(QDir::cleanPath(it.next()));
    out.sort();
    return out;
}

// Reads the files on a thread of its own, up to kAhead files before the one the caller takes, so that
// reading the files and writing the library (on the library's own thread) overlap: the reader goes on
// through a whole batch's commit.
class ReadAhead {
  public:
    ReadAhead(QStringList files, const TagCodePage& page)
        : m_files(std::move(files)), m_page(page), m_results(size_t(m_files.size())) {
        m_thread = std::thread([this] { run(); });
    }
    ~ReadAhead() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    FileReading take(int i) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done > i; });
        FileReading r = std::move(m_results[size_t(i)]);
        m_taken = i + 1;
        lock.unlock();
        m_changed.notify_all();
        return r;
    }

  private:
    static constexpr int kAhead = 2 * kBatchRows;
    void run() {
        for (int i = 0; i < m_files.size(); ++i) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || i - m_taken < kAhead; });
                if (m_stop) return;
            }
            FileReading r = readAudioFile(m_files[i], m_page);
            {
                const std::lock_guard lock(m_mutex);
                m_results[size_t(i)] = std::move(r);
                m_done = i + 1;
            }
            m_changed.notify_all();
        }
    }
    const QStringList m_files;
    const TagCodePage m_page;
    std::vector<FileReading> m_results;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_done = 0, m_taken = 0;
    bool m_stop = false;
    std::thread m_thread;
};

bool diskFull(const QString& folder, const QString& error) {
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(folder).constData(), &s) == 0 &&
        quint64(s.f_bavail) * quint64(s.f_frsize) < 4u * 1024u * 1024u)
        return true;
    return error.contains(QStringLiteral("full"), Qt::CaseInsensitive);
}

} // namespace

int runImportCommand(const QStringList& args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runImportCommand(args, QDir::currentPath(), out, err, ::isatty(STDERR_FILENO) != 0);
}

int runImportCommand(const QStringList& args, const QString& installationFolder, QTextStream& out,
                     QTextStream& err, bool progressOnOneLine) {
    Command command;
    QString error;
    if (!parse(args, command, error)) {
        err << "recorder: " << error << Qt::endl;
        return 2;
    }
    const QFileInfo folderInfo(command.folder);
    if (!folderInfo.isDir()) {
        err << "recorder: " << command.folder << " is no folder" << Qt::endl;
        return 2;
    }
    const QString folder = folderInfo.absoluteFilePath();

    const Installation installation = Installation::openReadOnly(installationFolder);
    QString codePageProblem;
    ImportContext context;
    context.codePage = tagCodePageSetting(installation.iniPath(), &codePageProblem);
    context.currentYear = QDate::currentDate().year();
    if (!codePageProblem.isEmpty()) err << "recorder: " << codePageProblem << Qt::endl;

    std::unique_ptr<LibraryDatabase> library;
    QSet<QString> known;
    try {
        library = std::make_unique<LibraryDatabase>(installationFolder);
        const QStringList kinds = library->kinds();
        if (command.kindGiven && !kinds.contains(command.kind)) {
            err << "recorder: the kind \"" << command.kind << "\" is not in the list of kinds ("
                << kinds.join(QStringLiteral(", ")) << ")" << Qt::endl;
            return 2;
        }
        context.fallbackKind = command.kindGiven ? command.kind : kinds.value(0);
        for (LibraryCursor c = library->rows(QStringLiteral("Filename")); !c.atEnd(); c.next())
            known.insert(c.row().Filename);
    } catch (const LibraryError& e) {
        err << "recorder: the library cannot be opened: " << QString::fromLocal8Bit(e.what()) << Qt::endl;
        return 3;
    }

    const QStringList files = filesOf(folder, command.recursive);
    err << "Importing " << files.size() << " files from " << folder << Qt::endl;

    int imported = 0;
    QStringList already;
    QList<SkippedFile> skipped;
    QList<std::pair<QString, LibraryRow>> batch;
    QString stopMessage;
    int seen = 0;
    QElapsedTimer batchStarted;

    auto writeBatch = [&]() -> bool {
        if (batch.isEmpty()) return true;
        try {
            std::vector<LibraryRow> rows;
            rows.reserve(size_t(batch.size()));
            for (const auto& entry : batch)
                rows.push_back(entry.second);
            library->appendRows(rows);
        } catch (const LibraryError& e) {
            const QString why = QString::fromLocal8Bit(e.what());
            const QString where = installation.path(QStringLiteral("db"));
            stopMessage =
                diskFull(QFileInfo::exists(where) ? where : installationFolder, why)
                    ? QStringLiteral("the disk that holds the library is full; the import stopped at %1. The "
                                     "%2 files before it are in the library, no row was half written. Free "
                                     "some space and run the import again: the files already imported are "
                                     "recognised by their names. (%3)")
                          .arg(batch.first().first)
                          .arg(imported)
                          .arg(why)
                    : QStringLiteral("the library cannot be written; the import stopped at %1. The %2 files "
                                     "before it are in the library, no row was half written. (%3)")
                          .arg(batch.first().first)
                          .arg(imported)
                          .arg(why);
            return false;
        }
        for (const auto& entry : batch)
            known.insert(entry.first);
        imported += int(batch.size());
        batch.clear();
        return true;
    };

    QStringList toRead;
    for (const QString& path : files)
        if (!known.contains(path)) toRead.append(path);
    ReadAhead reader(toRead, context.codePage);
    int next = 0;
    for (const QString& path : files) {
        ++seen;
        if (known.contains(path)) {
            already.append(path);
        } else {
            const FileReading reading = reader.take(next++);
            if (!reading.usable) {
                skipped.append({path, reading.reason});
            } else {
                LibraryRow fresh;
                fresh.Year = context.currentYear;
                LibraryRow row = linkedRow(fresh, path, reading, context);
                try {
                    checkFieldSizes(row);
                    batch.append({path, row});
                } catch (const LibraryError& e) {
                    skipped.append({path, QString::fromLocal8Bit(e.what())});
                }
            }
        }
        if (batch.size() == 1) batchStarted.start();
        if ((batch.size() >= kBatchRows || (!batch.isEmpty() && batchStarted.elapsed() >= kBatchMs)) &&
            !writeBatch())
            break;
        if (progressOnOneLine)
            err << "\r" << seen << "/" << files.size() << " " << QFileInfo(path).fileName().left(50)
                << "\x1b[K" << Qt::flush;
        else if (seen % 500 == 0)
            err << seen << "/" << files.size() << Qt::endl;
    }
    if (stopMessage.isEmpty()) writeBatch();
    if (progressOnOneLine) err << "\r\x1b[K" << Qt::flush;

    out << "Imported " << imported << " of " << files.size() << " files from " << folder << Qt::endl;
    out << "Already in the library by file name: " << already.size() << Qt::endl;
    out << "Skipped: " << skipped.size() << Qt::endl;
    for (const SkippedFile& s : skipped)
        out << "  " << s.path << ": " << s.reason << Qt::endl;
    if (!stopMessage.isEmpty()) {
        err << "recorder: " << stopMessage << Qt::endl;
        return 3;
    }
    if (imported > 0) return 0;
    if (skipped.isEmpty() && !already.isEmpty()) return 0;
    err << "recorder: nothing could be imported from " << folder << Qt::endl;
    return 1;
}

} // namespace veltra::rec
