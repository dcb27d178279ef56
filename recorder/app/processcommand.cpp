#include "recorder/app/processcommand.h"

#include "recorder/core/recordersettings.h"
#include "recorder/processing/pipeline.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>

namespace veltra::rec {

namespace {

const char* const kUsage =
    "usage: recorder --process FILE... [--keep START_MS END_MS] [--normalize] [--compress FORMAT]\n"
    "FORMAT: pcm16, ima-adpcm, ms-adpcm, ulaw, alaw, flac, vorbis, mp3:KBPS (32 ... 320)\n"
    "A file that is no PCM WAVE file is decompressed first and compressed again (with FORMAT, else the\n"
    "recorder's chosen compression type). Each file keeps its undo copy (its name followed by \"~\").\n";

int usage(const char* why) {
    std::fprintf(stderr, "recorder: %s\n%s", why, kUsage);
    return 2;
}

} // namespace

int runProcessCommand(const QStringList& args) {
    QStringList files;
    PipelineRequest base;
    std::optional<CompressionFormat> format;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--keep")) {
            if (i + 2 >= args.size()) return usage("--keep needs START_MS and END_MS");
            bool ok1 = false, ok2 = false;
            base.startMs = args.at(i + 1).toLongLong(&ok1);
            base.endMs = args.at(i + 2).toLongLong(&ok2);
            if (!ok1 || !ok2 || base.startMs < 0 || base.endMs < base.startMs)
                return usage("--keep needs 0 <= START_MS <= END_MS");
            base.keepRange = true;
            i += 2;
        } else if (a == QLatin1String("--normalize")) {
            base.normalize = true;
        } else if (a == QLatin1String("--compress")) {
            if (i + 1 >= args.size()) return usage("--compress needs a FORMAT");
            format = CompressionFormat::fromName(args.at(++i));
            if (!format) return usage("unknown compression FORMAT");
            base.compress = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage("unknown option");
        } else {
            files.append(a);
        }
    }
    if (files.isEmpty()) return usage("no FILE");
    if (!format) {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"),
                        QStringLiteral("VELTRA"));
        format = CompressionFormat::fromRecord(readCompression(store));
        if (!format) format = CompressionFormat{};
    }
    base.format = *format;
    base.keepUndo = true;

    int failures = 0;
    for (const QString& file : files) {
        PipelineRequest req = base;
        req.track = QFileInfo(file).absoluteFilePath();
        const QByteArray shown = QDir::toNativeSeparators(file).toLocal8Bit();
        PipelineObserver obs;
        int lastStage = -1, lastTenth = -1;
        obs.progress = [&](Stage stage, int percent) {
            // One line a file, rewritten at every tenth of a step.
            if (int(stage) == lastStage && percent / 10 == lastTenth) return;
            lastStage = int(stage);
            lastTenth = percent / 10;
            std::fprintf(stderr, "\r%s: %-28s %3d%%", shown.constData(),
                         stageCaption(stage).toLocal8Bit().constData(), percent);
            std::fflush(stderr);
        };
        QStringList warnings;
        obs.warning = [&](const QString& text) { warnings.append(text); };
        const PipelineOutcome out = runPipeline(req, obs);
        std::fputs("\n", stderr);
        for (const QString& w : warnings)
            std::fprintf(stderr, "%s: %s\n", shown.constData(), w.toLocal8Bit().constData());
        if (out.result != PipelineOutcome::Replaced) {
            ++failures;
            std::fprintf(stderr, "%s: not processed: %s\n", shown.constData(),
                         out.result == PipelineOutcome::Aborted ? "cancelled"
                                                                : out.error.toLocal8Bit().constData());
            continue;
        }
        QStringList done;
        if (out.decompressed) done << QStringLiteral("decompressed");
        if (req.keepRange) done << QStringLiteral("range kept");
        if (out.normalized) done << QStringLiteral("normalized");
        if (out.compressed) done << QStringLiteral("compressed as %1").arg(req.format.name());
        if (done.isEmpty()) done << QStringLiteral("unchanged");
        std::printf("%s: %s; %lld ms%s\n", shown.constData(),
                    done.join(QStringLiteral(", ")).toLocal8Bit().constData(),
                    static_cast<long long>(out.lengthMs), out.undoKept ? "; undo copy kept" : "");
    }
    return failures == 0 ? 0 : 1;
}

} // namespace veltra::rec
