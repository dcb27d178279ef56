#include "recorder/app/hooks.h"

#include "audio/decoder.h"
#include "recorder/app/audiodesk.h"
#include "recorder/app/importhooks.h"
#include "recorder/app/loudnesskeeper.h"
#include "recorder/window/recprompts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

namespace veltra::rec {

namespace {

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

// --- the import's pieces: the upkeep and the browser of the window (importhooks.h) ---
// The one browser of the program lives here; naming a new recording file calls
// theImport().markBrowserStale() so that the browser's next showing scans again.
RecorderImport& theImport() {
    static RecorderImport import;
    return import;
}
void openBrowser(TRecordin& window) {
    theImport().insertFromDisk(window);
}
void takeExtraction(TRecordin& window) {
    theImport().insertFromExtractor(window);
}
void deleteAll(TRecordin& window, const std::vector<qint32>& keys) {
    theImport().deleteTracks(window, keys);
}
void updateAll(TRecordin& window) {
    theImport().refreshSchedules(window);
}

// --- recording, cues, processing: the window's audio desk ---
void recordNow(TRecordin& window) {
    AudioDesk::of(window).record();
}
void cueButton(TRecordin& window, int tag) {
    AudioDesk::of(window).cue(tag);
}
void processButton(TRecordin& window, int tag) {
    AudioDesk::of(window).process(tag);
}

// --- loudness: one keeper for the window, made at its first request and ended with the window's hooks ---
void measureInBackground(const std::shared_ptr<std::unique_ptr<LoudnessKeeper>>& keeper, TRecordin& window,
                         const std::vector<qint32>& keys) {
    if (!*keeper) {
        QPointer<TRecordin> shown(&window);
        *keeper = std::make_unique<LoudnessKeeper>(window.editor().library().location(), [shown](qint32 aa) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shown, aa] {
                    if (shown) shown->loudnessMeasured(aa);
                },
                Qt::QueuedConnection);
        });
    }
    (*keeper)->measure(keys);
}

} // namespace

RecorderHooks programHooks() {
    RecorderHooks h;
    h.insertFromDisk = openBrowser;
    h.insertFromExtractor = takeExtraction;
    h.deleteTracks = deleteAll;
    h.refreshSchedules = updateAll;
    h.record = recordNow;
    h.stop = [](TRecordin& w) { AudioDesk::of(w).stop(); };
    h.play = [](TRecordin& w) { AudioDesk::of(w).play(); };
    h.undo = [](TRecordin& w) { AudioDesk::of(w).undo(); };
    h.chooseCompression = [](TRecordin& w) { AudioDesk::of(w).chooseCompression(); };
    h.cue = cueButton;
    h.process = processButton;
    h.barClick = [](TRecordin& w, int x) { AudioDesk::of(w).barClick(x); };
    h.trackLoaded = [](TRecordin& w) { AudioDesk::of(w).trackLoaded(); };
    h.autoCue = [](TRecordin& w) { AudioDesk::of(w).autoCue(); };
    h.probe = probeWithDecoder;
    auto keeper = std::make_shared<std::unique_ptr<LoudnessKeeper>>();
    h.measure = [keeper](TRecordin& w, const std::vector<qint32>& keys) {
        measureInBackground(keeper, w, keys);
    };
    return h;
}

} // namespace veltra::rec
