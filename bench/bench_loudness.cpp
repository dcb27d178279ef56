// bench_loudness: measuring the loudness of a library of tracks (the recorder's `--measure --all`: decoding
// with the project's decoders, libebur128 with integrated loudness, loudness range and true peak, the
// figures stored in an SQLite library) against ffmpeg's ebur128 filter with true peak over the same files,
// one after the other as a script would run it, in the same run. It prints both times, the ratio, the
// time of the same measuring on one processor, and how far the two meters' figures lie apart.
//   bench_loudness DIR [--tracks N] [--single]
// DIR: the tracks of bench/make-loudness-tracks.sh; N: only the first N; --single: also on one processor.
#include "audio/decoder.h"
#include "common/library.h"
#include "recorder/import/measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sys/resource.h>

using namespace veltra;
using namespace veltra::rec;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time (user and system) of this process, or of its finished children.
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct FfmpegFigures {
    double integrated = NAN, truePeak = NAN;
};

// ffmpeg's summary: "I: -18.3 LUFS" and, under "True peak:", "Peak: -1.2 dBFS".
FfmpegFigures runFfmpeg(const QString& file) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostats"), QStringLiteral("-i"), file,
                                       QStringLiteral("-filter_complex"), QStringLiteral("ebur128=peak=true"),
                                       QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    p.waitForFinished(-1);
    const QString out = QString::fromUtf8(p.readAll());
    const qsizetype summary = out.lastIndexOf(QStringLiteral("Summary:"));
    FfmpegFigures f;
    if (summary < 0) return f;
    const QString tail = out.mid(summary);
    const auto i = QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+|-inf) LUFS")).match(tail);
    const auto peak = QRegularExpression(QStringLiteral("Peak:\\s+(-?[0-9.]+|-inf) dBFS")).match(tail);
    if (i.hasMatch()) f.integrated = i.captured(1).toDouble();
    if (peak.hasMatch()) f.truePeak = peak.captured(1).toDouble();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_loudness DIR [--tracks N]\n");
        return 2;
    }
    int limit = 100;
    bool single = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--tracks") && i + 1 < args.size()) limit = args.at(++i).toInt();
        if (args.at(i) == QLatin1String("--single")) single = true;
    }
    QStringList files;
    for (const QString& name :
         QDir(args.first())
             .entryList({QStringLiteral("loud*.mp3"), QStringLiteral("loud*.wav")}, QDir::Files, QDir::Name))
        if (files.size() < limit) files << QDir(args.first()).filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "bench_loudness: no tracks in %s (bench/make-loudness-tracks.sh makes them)\n",
                     qPrintable(args.first()));
        return 2;
    }

    QTemporaryDir dir;
    LibraryDatabase library(LibraryLocation::sqlite(dir.filePath(QStringLiteral("db/library.sqlite"))));
    std::vector<qint32> keys;
    double audioSeconds = 0;
    std::map<qint32, QString> fileOf;
    for (const QString& file : files) {
        const audio::FileInfo info = audio::probeFile(file.toStdString());
        LibraryRow row;
        row.Title = QFileInfo(file).baseName();
        row.Filename = file;
        row.End = qint32(info.lengthMs());
        audioSeconds += double(info.lengthMs()) / 1000.0;
        keys.push_back(library.append(row));
        fileOf[keys.back()] = file;
    }
    std::printf("%lld tracks, %.1f hours of audio (%lld MP3, %lld WAV)\n",
                static_cast<long long>(files.size()), audioSeconds / 3600,
                static_cast<long long>(files.filter(QStringLiteral(".mp3")).size()),
                static_cast<long long>(files.filter(QStringLiteral(".wav")).size()));
    std::fflush(stdout);

    // Ours on every processor (as `recorder --measure --all`), then on one.
    MeasureOptions all;
    all.force = true;
    double cpu = cpuSeconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    const MeasureOutcome ours = measureTracks(library, keys, all);
    const double oursSeconds = secondsSince(start);
    const double oursCpu = cpuSeconds(RUSAGE_SELF) - cpu;
    double oneSeconds = 0;
    if (single) {
        MeasureOptions one = all;
        one.threads = 1;
        start = std::chrono::steady_clock::now();
        measureTracks(library, keys, one);
        oneSeconds = secondsSince(start);
    }

    // ffmpeg, file after file.
    double worstI = 0, worstPeak = 0;
    int compared = 0;
    start = std::chrono::steady_clock::now();
    cpu = cpuSeconds(RUSAGE_CHILDREN);
    std::map<qint32, FfmpegFigures> theirs;
    for (qint32 key : keys)
        theirs[key] = runFfmpeg(fileOf[key]);
    const double ffmpegSeconds = secondsSince(start);
    const double ffmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    for (qint32 key : keys) {
        const auto m = library.loudness(key);
        const FfmpegFigures& f = theirs[key];
        if (!m || std::isnan(f.integrated)) continue;
        ++compared;
        worstI = std::max(worstI, std::abs(m->figures.integrated - f.integrated));
        worstPeak = std::max(worstPeak, std::abs(m->figures.truePeak - f.truePeak));
    }

    const double ratio = ffmpegSeconds / oursSeconds;
    std::printf("veltra (%d processors)  %8.1f s   %6.0f x real time   processor time %.1f s   (%d measured, "
                "%lld failed)\n",
                QThread::idealThreadCount(), oursSeconds, audioSeconds / oursSeconds, oursCpu, ours.measured,
                static_cast<long long>(ours.failures.size()));
    std::printf("veltra (1 processor)   %8.1f s   %6.0f x real time\n", oneSeconds,
                audioSeconds / oneSeconds);
    std::printf(
        "ffmpeg ebur128 (peak)  %8.1f s   %6.0f x real time   processor time %.1f s   (baseline, file "
        "after file)\n",
        ffmpegSeconds, audioSeconds / ffmpegSeconds, ffmpegCpu);
    std::printf("ratio ffmpeg / veltra  %8.2f      target >= 2: %s\n", ratio, ratio >= 2 ? "ok" : "MISSED");
    std::printf("figures apart (%d tracks): integrated at most %.2f LU, true peak at most %.2f dB\n",
                compared, worstI, worstPeak);
    return ratio >= 2 ? 0 : 1;
}
