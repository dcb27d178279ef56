/*
 * Runs the folder import from the command line. It parses the arguments, checks the folder, opens
 * the library and loads every stored file name, then lists the folder's regular files in sorted
 * order. It refuses the recorder's own files and names outside Windows-1253 before reading
 * anything. The other files go to a ReadAhead thread, while this thread turns each reading into a
 * row, collects the rows in batches and hands them to appendRows. The keys of the appended rows
 * are then measured for loudness, and a summary goes to `out` while progress and errors go to
 * `err`.
 */
#include "recorder/import/importcommand.h"

#include "common/codepage.h"
#include "common/installation.h"
#include "common/library.h"
#include "recorder/import/importcore.h"
#include "recorder/import/measure.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace veltra::rec {

namespace {

// Rows are written in transactions of up to this many rows or this long a stretch of reading: each commit
// waits for the disk, and a crash loses at most the last one (a new run recognises the rows before it).
constexpr int kBatchRows = 5000;
// Counted from the batch's first row (batchStarted) and checked only after each file, so a batch
// can outlast it by one file's reading time.
constexpr qint64 kBatchMs = 2000;

// Filled by parse. kindGiven tells a missing --kind from a given one, since `--kind ""` sets an
// empty kind with kindGiven true.
struct Command {
    QString folder;
    QString kind;
    bool kindGiven = false;
    bool recursive = false;
};

const char* const kUsage = "usage: recorder --import FOLDER [--kind KIND] [--recursive]";

// `args` is taken by value so that a leading program name can be dropped. After that, the first
// argument must be "--import" and a folder must follow. For example, {"recorder", "--import",
// "/a", "--kind", "X"} gives folder "/a" and kind "X". A trailing "--kind" with no value falls to
// the last branch and is reported as an unknown argument.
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

// A folder on a file system of the kernel's own (processes, devices, control groups): its "files" are
// no audio, and reading some of them never ends.
bool onPseudoFileSystem(const QByteArray& folder) {
    struct statfs s {};
    // When statfs fails, the folder counts as an ordinary one and is opened or walked as usual.
    if (::statfs(folder.constData(), &s) != 0) return false;
    switch (static_cast<unsigned long>(s.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case TRACEFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// A name as it may be shown on a terminal: a byte that is no UTF-8 and a control character as \xNN.
QString shownName(const QByteArray& raw) {
    // If `raw` is valid UTF-8, characters are kept and only control characters become \xNN (two
    // hex digits cover the C0 and C1 controls). Otherwise every byte outside printable ASCII is
    // escaped, including the bytes of any valid sequences. For example, "a", 0xE9, "b" gives
    // "a\xe9b".
    QString out;
    const QString decoded = QString::fromUtf8(raw);
    // Invalid sequences decode to U+FFFD, which encodes back to different bytes, so only valid
    // UTF-8 survives the round trip unchanged.
    if (decoded.toUtf8() == raw) {
        for (const QChar c : decoded) {
            if (c.category() == QChar::Other_Control)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
        return out;
    }
    for (const char byte : raw) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x20 || b >= 0x7F)
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(byte);
    }
    return out;
}

QString shownName(const QString& path) {
    // Turns the path back into the bytes the file system holds, so that it shows the same way as
    // the names listed by walk.
    return shownName(QFile::encodeName(path));
}

// Every regular file found lands in exactly one of the two lists, which lets the summary account
// for all of them.
struct FolderFiles {
    QStringList files;         // regular files (or links to them) whose names are UTF-8
    QList<SkippedFile> others; // files that cannot be named (not UTF-8), with the reason
};

// The regular files of a folder (and, recursively, of its sub-folders, not those on a pseudo file
// system and not through links to folders), read byte by byte from the folder so that every file is
// counted, also one whose name is not valid UTF-8.
void walk(const QByteArray& folder, bool recursive, FolderFiles& out) {
    // A folder that cannot be opened contributes nothing and is not listed as skipped. Sub-folders
    // are only collected here and walked after closedir, so at most one directory stream is open
    // at a time.
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return;
    QList<QByteArray> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        // Avoids a double slash when the folder is "/".
        const QByteArray path = folder.endsWith('/') ? folder + name : folder + '/' + name;
        struct stat st {};
        // lstat sees a link to a folder as a link, not a folder, so the walk never descends
        // through links and cannot loop.
        if (::lstat(path.constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (recursive) subfolders.append(path);
            continue;
        }
        // A link is followed with stat and counts only when its target is a regular file. A broken
        // link is passed over silently.
        if (S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        const QString decoded = QFile::decodeName(path);
        // A name that does not survive decodeName and encodeName unchanged cannot be held as a
        // QString path, so it is reported with its shown name instead.
        if (QFile::encodeName(decoded) != path)
            out.others.append({shownName(path), QStringLiteral("its name is not valid UTF-8, so no program "
                                                               "could name it; rename it and import it again")});
        else
            out.files.append(QDir::cleanPath(decoded));
    }
    ::closedir(dir);
    // Each sub-folder is checked on its own, so a pseudo file system mounted inside the tree is
    // left out.
    for (const QByteArray& sub : subfolders)
        if (!onPseudoFileSystem(sub)) walk(sub, recursive, out);
}

FolderFiles filesOf(const QString& folder, bool recursive) {
    FolderFiles out;
    walk(QFile::encodeName(folder), recursive, out);
    // The sort fixes both the order of import and the order of the progress lines. `others` keeps
    // the order in which readdir returned the files.
    out.files.sort();
    return out;
}

// Why a file is never imported whatever it holds: the recorder's own undo copies and working files. Empty
// for the others.
QString ownFileReason(const QString& path) {
    // ".~" and "~.tmp" are checked before the bare "~" because those names also end in '~'. For
    // example, "song.~" is a working file and "song.mp3~" is an undo copy.
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".~")) || name.endsWith(QLatin1String("~.tmp")))
        return QStringLiteral("a working file of the recorder");
    if (name.endsWith(QLatin1Char('~'))) return QStringLiteral("the recorder's undo copy of a track");
    return {};
}

// Why a file's path cannot go into the programs: the day files hold the station's code page only, so a
// path with other characters would name no file on the air.
QString codePageReason(const QString& path) {
    // When the whole path survives the round trip through Windows-1253, there is no reason.
    // Otherwise each character that does not survive on its own is collected once, so the message
    // names every offending character a single time.
    if (fromCp1253(toCp1253(path)) == path) return {};
    QString outside;
    for (const QChar c : path) {
        const QString one(c);
        if (fromCp1253(toCp1253(one)) != one && !outside.contains(c)) outside += c;
    }
    return QStringLiteral("its name holds characters the programs cannot hold (%1, outside the station's code "
                          "page Windows-1253), so it could never play from a program; rename it and import it "
                          "again")
        .arg(outside);
}

// Reads the files on a thread of its own, up to kAhead files before the one the caller takes, so that
// reading the files and writing the library (on the library's own thread) overlap: the reader goes on
// through a whole batch's commit.
class ReadAhead {
  public:
    // m_results gets one slot per file up front, so run writes slot i without resizing. The thread
    // starts in the body, after every member is initialised.
    ReadAhead(QStringList files, const TagCodePage& page)
        : m_files(std::move(files)), m_page(page), m_results(size_t(m_files.size())) {
        m_thread = std::thread([this] { run(); });
    }
    // The stop is seen by run only before its next file, so join may first wait for the one file
    // being read.
    ~ReadAhead() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Must be called with i = 0, 1, 2, … in order, each once, and below the number of files,
    // because the result is moved out. Raising m_taken lets the reader move past its kAhead limit,
    // which is why the reader is woken.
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
    // The reader waits while i - m_taken >= kAhead. With nothing taken, files 0 to 9999 are read
    // and file 10000 waits for take(0). Up to kAhead readings are held in memory, enough to keep
    // reading through one batch's commit.
    static constexpr int kAhead = 2 * kBatchRows;
    void run() {
        for (int i = 0; i < m_files.size(); ++i) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || i - m_taken < kAhead; });
                if (m_stop) return;
            }
            // The file is read outside the lock, so take can hand out earlier results meanwhile.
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
    // Held by value, so the thread does not depend on the caller's object.
    const TagCodePage m_page;
    std::vector<FileReading> m_results;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_done = 0, m_taken = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// True when less than 4 MiB is available to unprivileged writers on the folder's file system, or
// when the error text contains "full" in any case. If statvfs fails, only the text is checked.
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
    // The progress line is rewritten in place only when stderr is a terminal, where "\r" and the
    // erase sequence take effect.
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
    // The folder is made absolute so that the walked paths are absolute and can match the stored
    // file names exactly.
    const QString folder = folderInfo.absoluteFilePath();
    if (onPseudoFileSystem(QFile::encodeName(folder))) {
        err << "recorder: " << shownName(folder)
            << " is on a file system of the kernel's own (such as /proc or /sys), which holds no audio files"
            << Qt::endl;
        return 2;
    }

    const Installation installation = Installation::openReadOnly(installationFolder);
    QString codePageProblem;
    ImportContext context;
    // A code-page problem is reported, but the run goes on with the code page that was returned.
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
        // kinds.value(0) gives the first kind, or an empty kind when the list is empty.
        context.fallbackKind = command.kindGiven ? command.kind : kinds.value(0);
        // The match with stored names is an exact, case-sensitive string comparison.
        for (LibraryCursor c = library->rows(QStringLiteral("Filename")); !c.atEnd(); c.next())
            known.insert(c.row().Filename);
    } catch (const LibraryError& e) {
        err << "recorder: the library cannot be opened: " << QString::fromLocal8Bit(e.what()) << Qt::endl;
        return 3;
    }

    const FolderFiles listing = filesOf(folder, command.recursive);
    const QStringList& files = listing.files;
    // Files still unvisited when a write failure stops the run are in this total but in none of
    // the summary's lists.
    const qsizetype total = files.size() + listing.others.size(); // every file is accounted for
    err << "Importing " << total << " files from " << shownName(folder) << Qt::endl;

    int imported = 0;
    // Filled only from batches that were committed.
    std::vector<qint32> importedKeys; // measured after the import
    QStringList already;
    QList<SkippedFile> skipped = listing.others;
    QList<std::pair<QString, LibraryRow>> batch;
    QString stopMessage;
    int seen = 0;
    QElapsedTimer batchStarted;

    // An empty batch counts as success. On a LibraryError the batch is kept and its paths are not
    // added to `known`. The message names the batch's first file and the count imported before it,
    // and false ends the main loop.
    auto writeBatch = [&]() -> bool {
        if (batch.isEmpty()) return true;
        try {
            std::vector<LibraryRow> rows;
            rows.reserve(size_t(batch.size()));
            for (const auto& entry : batch)
                rows.push_back(entry.second);
            const QList<qint32> appended = library->appendRows(rows);
            importedKeys.insert(importedKeys.end(), appended.begin(), appended.end());
        } catch (const LibraryError& e) {
            const QString why = QString::fromLocal8Bit(e.what());
            // statvfs is asked about the library's "db" path when it exists, otherwise about the
            // installation folder.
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

    // Files never imported whatever they hold, with the reason; the others are read ahead.
    QHash<QString, QString> refused;
    // The refusals are decided before the reader starts, so toRead holds exactly the files that
    // take the third branch below, in the same order.
    for (const QString& path : files) {
        if (known.contains(path)) continue;
        QString why = ownFileReason(path);
        if (why.isEmpty()) why = codePageReason(path);
        if (!why.isEmpty()) refused.insert(path, why);
    }
    QStringList toRead;
    for (const QString& path : files)
        if (!known.contains(path) && !refused.contains(path)) toRead.append(path);
    ReadAhead reader(toRead, context.codePage);
    int next = 0;
    for (const QString& path : files) {
        ++seen;
        if (known.contains(path)) {
            already.append(path);
        } else if (refused.contains(path)) {
            skipped.append({shownName(path), refused.value(path)});
        } else {
            // `next` advances only in this branch, so it stays in step with toRead. writeBatch
            // adds to `known` only paths already passed, so later checks answer as they did when
            // toRead was built.
            const FileReading reading = reader.take(next++);
            if (!reading.usable) {
                skipped.append({shownName(path), reading.reason});
            } else {
                LibraryRow fresh;
                // A new row starts with the current year, as linkFiles does for rows it appends.
                fresh.Year = context.currentYear;
                LibraryRow row = linkedRow(fresh, path, reading, context);
                try {
                    // A row that does not fit the library's fields is skipped here, so it never
                    // reaches appendRows and never makes a whole batch fail.
                    checkFieldSizes(row);
                    batch.append({path, row});
                } catch (const LibraryError& e) {
                    skipped.append({shownName(path), QString::fromLocal8Bit(e.what())});
                }
            }
        }
        // The clock restarts whenever the batch holds exactly one row, which includes a row added
        // just after a commit.
        if (batch.size() == 1) batchStarted.start();
        // This check runs after every file, skipped ones too, so the time limit is noticed even
        // while no rows are added.
        if ((batch.size() >= kBatchRows || (!batch.isEmpty() && batchStarted.elapsed() >= kBatchMs)) &&
            !writeBatch())
            break;
        if (progressOnOneLine)
            err << "\r" << seen << "/" << files.size() << " " << shownName(QFileInfo(path).fileName()).left(50)
                << "\x1b[K" << Qt::flush;
        else if (seen % 500 == 0)
            err << seen << "/" << files.size() << Qt::endl;
    }
    // The last partial batch is written only when nothing failed before. Its own failure sets
    // stopMessage, which is checked below.
    if (stopMessage.isEmpty()) writeBatch();
    // Erases the one-line progress before the summary is printed.
    if (progressOnOneLine) err << "\r\x1b[K" << Qt::flush;

    // The loudness of the imported tracks, measured on every processor and kept beside them.
    MeasureOutcome loudness;
    // Only rows this run appended are measured. Rows that were already in the library are left as
    // they are.
    if (!importedKeys.empty()) {
        MeasureOptions options;
        options.progress = [&](int done, int count, const QString& file) {
            if (progressOnOneLine)
                err << "\rMeasuring " << done << "/" << count << " "
                    << shownName(QFileInfo(file).fileName()).left(50) << "\x1b[K" << Qt::flush;
            else if (done % 500 == 0)
                err << "Measuring " << done << "/" << count << Qt::endl;
        };
        loudness = measureTracks(*library, importedKeys, options);
        if (progressOnOneLine) err << "\r\x1b[K" << Qt::flush;
    }

    out << "Imported " << imported << " of " << total << " files from " << shownName(folder) << Qt::endl;
    out << "Already in the library by file name: " << already.size() << Qt::endl;
    out << "Skipped: " << skipped.size() << Qt::endl;
    for (const SkippedFile& s : skipped)
        out << "  " << s.path << ": " << s.reason << Qt::endl;
    if (!importedKeys.empty()) {
        out << "Loudness measured: " << loudness.measured << " of " << importedKeys.size() << Qt::endl;
        for (const QString& f : loudness.failures)
            out << "  " << f << Qt::endl;
        if (!loudness.libraryError.isEmpty())
            err << "recorder: the loudness could not be stored (" << loudness.libraryError
                << "); run recorder --measure later" << Qt::endl;
    }
    if (!stopMessage.isEmpty()) {
        err << "recorder: " << stopMessage << Qt::endl;
        return 3;
    }
    // Exit 0 when anything was imported, or when nothing was skipped and some files were already
    // present. An empty folder therefore gives 1.
    if (imported > 0) return 0;
    if (skipped.isEmpty() && !already.isEmpty()) return 0;
    err << "recorder: nothing could be imported from " << folder << Qt::endl;
    return 1;
}

} // namespace veltra::rec
