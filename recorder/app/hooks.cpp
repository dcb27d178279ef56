#include "recorder/app/hooks.h"

#include "audio/decoder.h"
#include "recorder/window/recprompts.h"

#include <QMessageBox>
#include <cstdio>

namespace veltra::rec {

namespace {

void notBuiltYet(TRecordin& window, const QString& what) {
    QMessageBox::information(&window, QStringLiteral("VELTRA"),
                             QStringLiteral("%1 is not built yet.").arg(what));
}

TrackFile probeWithDecoder(const QString& path) {
    std::string why;
    const audio::FileInfo info = audio::probeFile(path.toStdString(), &why);
    TrackFile f;
    if (!info.usable()) {
        // A file the decoders read but that holds no audio has no length; anything else is refused.
        f.result =
            info.sampleRate > 0 && info.channels > 0 ? TrackFile::Result::Empty : TrackFile::Result::Rejected;
        return f;
    }
    f.result = TrackFile::Result::Playable;
    f.lengthMs = info.lengthMs();
    f.channels = info.channels;
    f.sampleRate = info.sampleRate;
    f.format = info.mpeg ? QStringLiteral("Mpeg") : QString::fromStdString(info.description);
    return f;
}

// --- the import's pieces: one line each when they are built ---
void openBrowser(TRecordin& window) {
    notBuiltYet(window, QStringLiteral("Inserting audio tracks from the hard disks"));
}
void takeExtraction(TRecordin& window) {
    notBuiltYet(window, QStringLiteral("Inserting an audio track from the CD extractor"));
}
void deleteAll(TRecordin& window, const std::vector<qint32>& keys) {
    (void)keys;
    notBuiltYet(window, QStringLiteral("Deleting audio tracks"));
}
void updateAll(TRecordin& window) {
    (void)window;
    std::fprintf(stderr, "recorder: bringing the programs up to date at Exit is not built yet\n");
}

// --- recording, cues, processing ---
void recordNow(TRecordin& window) {
    notBuiltYet(window, QStringLiteral("Recording"));
}
void cueButton(TRecordin& window, int tag) {
    (void)window;
    (void)tag; // the step buttons only set the step until cue editing is built
}
void processButton(TRecordin& window, int tag) {
    (void)tag;
    notBuiltYet(window, QStringLiteral("Audio processing"));
}

} // namespace

RecorderHooks programHooks() {
    RecorderHooks h;
    h.insertFromDisk = openBrowser;
    h.insertFromExtractor = takeExtraction;
    h.deleteTracks = deleteAll;
    h.refreshSchedules = updateAll;
    h.record = recordNow;
    h.stop = [](TRecordin&) {};
    h.play = [](TRecordin& w) { notBuiltYet(w, QStringLiteral("Preview playback")); };
    h.undo = [](TRecordin& w) { notBuiltYet(w, QStringLiteral("Undo of audio processing")); };
    h.chooseCompression = [](TRecordin& w) {
        notBuiltYet(w, QStringLiteral("Choosing the compression type"));
    };
    h.cue = cueButton;
    h.process = processButton;
    h.probe = probeWithDecoder;
    return h;
}

int runImportCommand(const QStringList& args) {
    (void)args;
    std::fprintf(stderr, "recorder: --import is not built yet\n");
    return 2;
}

} // namespace veltra::rec
