// The recorder's import and its disk scan, each beside a baseline measured in the same run:
//  1. `recorder --import` of N generated MP3 files (one second of tone each, ID3v1 tags written with
//     TagLib, Greek text) into an empty library, against reading the same files' tags alone with TagLib
//     (each file opened as an MPEG file without its audio properties, its ID3v1 fields read). The
//     target: the import at no less than a third of that speed. Each side runs three times, in turns; the
//     best run counts.
//  2. The hard-disk browser's scan of a generated tree of M files (one in ten a WAV or MP3 name), against
//     `find` over the same tree (`find ROOT > /dev/null`, and with -iname and -printf of date, time and
//     path, the same work as the scan). The target: within 1.5 times `find`. Each side runs three times
//     after a warm-up; the best run counts.
// Usage: bench_import [FILES] [TREE_FILES] [WORK_FOLDER]   (defaults 10000, 100000, /tmp/veltra-bench-import;
// needs lame)
#include "common/codepage.h"
#include "common/library.h"
#include "recorder/import/diskscan.h"
#include "recorder/import/importcommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>
#include <unistd.h>

using namespace veltra;
using Clock = std::chrono::steady_clock;

namespace {

// Processor time of the whole process (all its threads) so far, in seconds.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

QByteArray wav(int ms) {
    const int frames = 44100 * ms / 1000;
    QByteArray b(44 + 2 * frames, '\0');
    auto put = [&](int at, quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b.replace(0, 4, "RIFF");
    put(4, quint32(36 + 2 * frames), 4);
    b.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, 44100, 4);
    put(28, 88200, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    b.replace(36, 4, "data");
    put(40, quint32(2 * frames), 4);
    for (int i = 0; i < frames; ++i)
        put(44 + 2 * i, quint32(qint16(9000 * std::sin(i * 2 * M_PI * 440 / 44100))) & 0xFFFF, 2);
    return b;
}

// The tag text in Windows-1253 bytes carried as Latin-1 characters, which TagLib writes byte for byte.
TagLib::String raw(const QString& text) {
    const QByteArray bytes = toCp1253(text);
    return TagLib::String(std::string(bytes.constData(), size_t(bytes.size())), TagLib::String::Latin1);
}

bool makeMp3s(const QString& folder, int n) {
    QDir().mkpath(folder);
    if (QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files).size() == n) return true;
    const QString src = folder + QStringLiteral("/../tone.wav"),
                  mp3 = folder + QStringLiteral("/../tone.mp3");
    QFile w(src);
    if (!w.open(QIODevice::WriteOnly) || w.write(wav(1000)) < 0) return false;
    w.close();
    if (QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"),
                                                   QStringLiteral("128"), src, mp3}) != 0)
        return false;
    for (int i = 0; i < n; ++i) {
        const QString path = folder + QStringLiteral("/track%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        QFile::remove(path);
        if (!QFile::copy(mp3, path)) return false;
        TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
        TagLib::ID3v1::Tag* tag = f.ID3v1Tag(true);
        tag->setTitle(raw(QStringLiteral("Τραγούδι %1").arg(i)));
        tag->setArtist(raw(QStringLiteral("Καλλιτέχνης %1").arg(i % 97)));
        tag->setAlbum(raw(QStringLiteral("Δίσκος %1").arg(i % 13)));
        tag->setYear(1960 + unsigned(i % 60));
        if (!f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone)) return false;
    }
    return true;
}

QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return "?\n";
    return f.readLine().left(15) + "\n";
}

double readTagsAlone(const QStringList& files) {
    const auto t = Clock::now();
    size_t chars = 0;
    for (const QString& path : files) {
        TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
        if (TagLib::ID3v1::Tag* tag = f.ID3v1Tag())
            chars += tag->title().size() + tag->artist().size() + tag->album().size() +
                     tag->comment().size() + tag->year();
    }
    const double s = seconds(t);
    if (chars == 0) std::fprintf(stderr, "no tags read\n");
    return s;
}

void makeTree(const QString& root, int files) {
    if (QFile::exists(root + QStringLiteral("/.complete"))) return;
    QDir(root).removeRecursively();
    const int perFolder = 100;
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1/e%2").arg(i / (perFolder * 20)).arg(i / perFolder);
        if (i % perFolder == 0) QDir().mkpath(folder);
        const char* ext = i % 10 == 0 ? ".wav" : i % 10 == 5 ? ".MP3" : ".txt";
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/file%1").arg(i)) + ext;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    QFile done(root + QStringLiteral("/.complete"));
    (void)done.open(QIODevice::WriteOnly);
}

double best(int runs, const std::function<void()>& work) {
    work(); // warm-up
    double b = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        work();
        b = std::min(b, seconds(t));
    }
    return b;
}

double runFind(const QStringList& args) {
    return best(3, [&] {
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start(QStringLiteral("find"), args);
        find.waitForFinished(-1);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int treeFiles = argc > 2 ? std::atoi(argv[2]) : 100000;
    const QString work =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/tmp/veltra-bench-import");

    // 1. import against reading the tags alone
    const QString music = work + QStringLiteral("/music");
    std::printf("making %d tagged MP3 files...\n", files);
    std::fflush(stdout);
    if (!makeMp3s(music, files)) {
        std::fprintf(stderr, "cannot make the MP3 files (is lame installed?)\n");
        return 1;
    }
    QStringList paths;
    for (const QString& name : QDir(music).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name))
        paths.append(music + QLatin1Char('/') + name);
    readTagsAlone(paths); // warm the page cache
    double tagsAlone = 1e9, import = 1e9, tagsCpu = 1e9, importCpu = 1e9;
    int code = 0, rows = 0;
    const QString installation = work + QStringLiteral("/installation");
    for (int run = 0; run < 3; ++run) { // the best of three runs of each, in turns
        const double c0 = cpuSeconds();
        tagsAlone = std::min(tagsAlone, readTagsAlone(paths));
        tagsCpu = std::min(tagsCpu, cpuSeconds() - c0);
        QDir(installation).removeRecursively();
        QDir().mkpath(installation);
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        const auto t = Clock::now();
        const double c1 = cpuSeconds();
        code = rec::runImportCommand({QStringLiteral("--import"), music}, installation, outStream, errStream);
        import = std::min(import, seconds(t));
        importCpu = std::min(importCpu, cpuSeconds() - c1);
        rows = LibraryDatabase(installation).rowCount();
    }
    std::printf("\nimport of %d tagged MP3 files into an empty library (exit %d, %d rows)\n", files, code,
                rows);
    std::printf("  reading the tags alone (TagLib): %7.3f s  %8.0f files/s\n", tagsAlone, files / tagsAlone);
    std::printf("  recorder --import:                %7.3f s  %8.0f files/s\n", import, files / import);
    std::printf("  import speed / tag reading speed: %.2f  (target: at least 0.33)\n", tagsAlone / import);
    std::printf(
        "  processor time per file: tags alone %.1f us, import %.1f us (all threads); load average now %s",
        tagsCpu / files * 1e6, importCpu / files * 1e6, loadAverage().constData());

    // 2. the scan against find
    const QString tree = work + QStringLiteral("/tree");
    std::printf("\nmaking a tree of %d files...\n", treeFiles);
    std::fflush(stdout);
    makeTree(tree, treeFiles);
    int lines = 0;
    const double scan = best(3, [&] {
        rec::DiskScan s({tree});
        s.scan();
        lines = int(s.lines().size());
    });
    const double findPlain = runFind({tree});
    const double findSame = runFind(
        {tree, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("("), QStringLiteral("-iname"),
         QStringLiteral("*.wav"), QStringLiteral("-o"), QStringLiteral("-iname"), QStringLiteral("*.mp3"),
         QStringLiteral(")"), QStringLiteral("-printf"), QStringLiteral("%TY%Tm%Td  %TH:%TM:%TS %p\\n")});
    std::printf("scan of a tree of %d files (%d audio lines), best of 3 after a warm-up\n", treeFiles, lines);
    std::printf("  find ROOT:                        %7.3f s\n", findPlain);
    std::printf("  find with -iname and -printf:     %7.3f s\n", findSame);
    std::printf("  the browser's scan:               %7.3f s\n", scan);
    std::printf("  scan / find ROOT: %.2f   scan / find with the same output: %.2f  (target: at most 1.5)\n",
                scan / findPlain, scan / findSame);
    return 0;
}
