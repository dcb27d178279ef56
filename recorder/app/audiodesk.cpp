/*
 * Drives the recorder window's audio: previewing a track between its cues, showing its waveform
 * and a proposed cue range, processing the file on a worker thread, undoing that, and recording a
 * new file. of() makes one AudioDesk per window as its child. A 50 ms timer calls tick, which
 * feeds the counter, cue bar and level displays from the capture, the player or the level meter,
 * in that order of precedence. The waveform and cue proposal are computed with QtConcurrent, and a
 * result is dropped when the loaded file has changed meanwhile. m_loaded names the file open in
 * the player; it is cleared before any step that replaces the file, and loadTrack reopens it
 * afterwards.
 */
#include "recorder/app/audiodesk.h"

#include "common/openfile.h"
#include "recorder/core/messages.h"
#include "recorder/core/recordingname.h"
#include "recorder/window/recprompts.h"
#include "recorder/window/trecordin.h"

#include <QDialog>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMutex>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace veltra::rec {

namespace {

// The gauge texts of the peak search and the normalize dialogs.
QString gaugeText(Stage stage) {
    // The two processing stages get their own label; every other stage shows its caption.
    switch (stage) {
    case Stage::SearchingPeak:
        return QStringLiteral("Εύρεση Κορυφής Ηχογράφησης");
    case Stage::Normalizing:
        return QStringLiteral("Ανέβασμα Ηχογράφησης");
    default:
        return stageCaption(stage);
    }
}

// `TWAITfor`: "Waiting for signal", "Please wait ...", Cancel; polls `detected` every 10 ms.
class TWAITfor : public QDialog {
  public:
    // detected is called only from the poll timer, on the GUI thread, so it may update widgets, as
    // waitForSignal's lambda does.
    TWAITfor(QWidget* parent, std::function<bool()> detected)
        : QDialog(parent), m_detected(std::move(detected)) {
        setObjectName(QStringLiteral("TWAITfor"));
        setWindowTitle(QStringLiteral("Waiting for signal"));
        setModal(true);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Please wait ..."), this));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("cancel"));
        layout->addWidget(cancel);
        // Cancel and detection both accept(); m_outcome tells them apart.
        connect(cancel, &QPushButton::clicked, this, [this] {
            m_outcome = Outcome::Cancelled;
            accept();
        });
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (m_detected()) {
                m_outcome = Outcome::Detected;
                accept();
            }
        });
    }
    enum class Outcome { None, Detected, Cancelled };
    // The outcome is reset so that a dialog closed through its frame reports None. The poll runs
    // only while exec() shows the dialog.
    Outcome run() {
        m_outcome = Outcome::None;
        m_poll.start();
        exec();
        m_poll.stop();
        return m_outcome;
    }

  private:
    std::function<bool()> m_detected;
    QTimer m_poll;
    Outcome m_outcome = Outcome::None;
};

// Renames `from` over `to` (same folder) and flushes the folder, so the new name survives a power loss.
// False with errno set when the rename fails.
bool replaceFileByRename(const QString& from, const QString& to) {
    // std::rename replaces an existing target in one step. On failure, errno is left as the rename
    // set it, and stopRecording reads it.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    // Syncing the folder records the new directory entry. A folder that cannot be opened or synced
    // is ignored, since the rename has already succeeded.
    const QByteArray folder = QFile::encodeName(QFileInfo(to).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        static_cast<void>(::fsync(dir));
        ::close(dir);
    }
    return true;
}

} // namespace

AudioDesk& AudioDesk::of(TRecordin& window) {
    // Only direct children named "audioDesk" are searched, and the constructor sets that name, so
    // repeated calls return the same desk. The window, as parent, owns a new desk.
    if (auto* desk = window.findChild<AudioDesk*>(QStringLiteral("audioDesk"), Qt::FindDirectChildrenOnly))
        return *desk;
    return *new AudioDesk(window);
}

// m_transport is bound to the player and m_cues to the transport. Every cue change made through
// m_cues is written back to the row by storeCues.
AudioDesk::AudioDesk(TRecordin& window)
    : QObject(&window), m_window(window), m_player(std::make_unique<audio::PreviewPlayer>()),
      m_transport(*m_player), m_cues(m_transport, [this](qint32 s, qint32 e) { storeCues(s, e); }) {
    setObjectName(QStringLiteral("audioDesk"));
    // tick's fall-back of 8 points a tick is tied to this 50 ms rate.
    m_timer.setInterval(50);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AudioDesk::tick);
    m_timer.start();
    // When the player stops by itself, the displays return to zero, unless a recording owns them.
    connect(m_player.get(), &audio::PreviewPlayer::stopped, this, [this] {
        if (!isRecording()) resetDisplays();
    });
    connect(&m_wave, &QFutureWatcher<Picture>::finished, this, [this] {
        // A result for a file that is no longer the one requested, or a run that produced no
        // result, is dropped.
        if (m_waveFile != m_loaded || m_wave.future().resultCount() == 0) return;
        const Picture picture = m_wave.result();
        m_proposal = picture.proposal;
        const qint64 length = m_cues.lengthMs();
        // Markers are drawn only when there is a proposal and a known length, since markerPixel
        // scales by the length.
        if (m_proposal && length > 0)
            m_window.showWaveform(picture.peaks, markerPixel(m_proposal->startMs, length),
                                  markerPixel(m_proposal->endMs, length));
        else
            m_window.showWaveform(picture.peaks);
    });
}

void AudioDesk::requestWaveform() {
    // The earlier computation is told to stop through its shared flag; its result would be dropped
    // anyway, because m_waveFile moves on.
    if (m_waveCancel) m_waveCancel->store(true);
    m_window.showWaveform({});
    // The proposal is cleared together with the picture, so autoCue cannot use a proposal from the
    // previous file.
    m_proposal.reset();
    m_waveFile = m_loaded;
    if (m_loaded.isEmpty()) return;
    m_waveCancel = std::make_shared<std::atomic<bool>>(false);
    m_wave.setFuture(
        QtConcurrent::run([file = m_loaded, cancel = m_waveCancel, dbfs = m_window.settings().autoCueDbfs] {
            Picture p;
            p.peaks = waveformOf(file, kBarClickWidth, cancel.get());
            // No proposal is sought when the waveform came out empty.
            if (!p.peaks.empty()) p.proposal = proposeCues(file, dbfs, cancel.get());
            return p;
        }));
}

AudioDesk::~AudioDesk() {
    // The window is going: nothing may reach it from here on.
    m_timer.stop();
    // Disconnecting first keeps a late stopped signal or waveform result from calling into a
    // window that is being destroyed.
    disconnect(m_player.get(), nullptr, this, nullptr);
    disconnect(&m_wave, nullptr, this, nullptr);
    if (m_waveCancel) m_waveCancel->store(true);
    // A recording still running is completed in its working file; the track keeps its old file.
    if (m_capture) m_capture->stop();
}

QString AudioDesk::currentFile() const {
    // currentRow is not const, hence the cast. Without a row, the file name is empty.
    const auto row = const_cast<TRecordin&>(m_window).editor().currentRow();
    return row ? row->Filename : QString();
}

void AudioDesk::storeCues(qint32 start, qint32 end) {
    LibraryEditor& editor = m_window.editor();
    // If either field is refused, the warning is shown and nothing is posted here, even when Start
    // was already set.
    try {
        editor.setText(QStringLiteral("Start"), QString::number(start));
        editor.setText(QStringLiteral("End"), QString::number(end));
    } catch (const LibraryError& e) {
        m_window.prompts().warn(&m_window, QString::fromStdString(e.what()));
        return;
    }
    // The row is posted and the window told of the edit before the cue bar is redrawn from the
    // controller.
    editor.post();
    m_window.rowEdited();
    m_window.showCues(m_cues.startMarker(), m_cues.endMarker(), m_cues.progressWidth());
}

void AudioDesk::loadTrack(bool force) {
    const ButtonState& b = m_window.buttons();
    const QString file = currentFile();
    // The player is reopened when forced, when the row's file differs from the loaded one, or when
    // the row has no audio. A file is opened only when the row has audio, the name is not empty
    // and the player accepts it; otherwise m_loaded stays empty and the waveform is cleared.
    if (force || file != m_loaded || !b.audio) {
        m_player->stop();
        m_player->close();
        m_loaded.clear();
        if (b.audio && !file.isEmpty() && m_player->open(file)) m_loaded = file;
        requestWaveform();
    }
    // The cues are reloaded from the row each time, even when the same file stays open.
    m_cues.load(b.start, b.end, b.lengthMs);
}

void AudioDesk::trackLoaded() {
    // While processing runs, row changes do not reopen the file being replaced; runProcessing
    // calls loadTrack itself at the end.
    if (m_busy) return;
    loadTrack(false);
}

void AudioDesk::resetDisplays() {
    if (m_meter) m_meter->stop();
    m_window.showCues(m_cues.startMarker(), m_cues.endMarker(), 0);
    m_levelLeft = m_levelRight = 0;
    m_window.showLevels(0, 0);
    m_window.showCounter(counterText(0));
    m_window.refreshDisplay();
}

void AudioDesk::tick() {
    // During a recording, the counter follows the capture, and a failure the capture reports ends
    // the recording with its error text.
    if (isRecording()) {
        m_window.showCounter(counterText(m_capture->positionMs()));
        if (m_capture->hasFailed()) stopRecording(m_capture->errorString());
        return;
    }
    if (m_player->isPlaying()) {
        // When the cue controller's tick returns true, the displays are reset instead of updated.
        if (m_cues.tick()) {
            resetDisplays();
            return;
        }
        m_window.showCues(m_cues.startMarker(), m_cues.endMarker(), m_cues.progressWidth());
        m_window.showCounter(counterText(m_player->positionMs()));
        // The player renders in bursts: a level falls back slowly (8 % a tick) between them.
        m_levelLeft = std::max(outputPercent(m_player->peakLeft()), m_levelLeft - 8);
        // Example: a level of 60 followed by silent ticks shows 52, 44, 36 and so on, until a new
        // peak is higher.
        m_levelRight = std::max(outputPercent(m_player->peakRight()), m_levelRight - 8);
        m_window.showLevels(m_levelLeft, m_levelRight);
        return;
    }
    // With neither recording nor playing, a running meter shows the input level on both bars.
    if (m_meter && m_meter->isRunning()) {
        const int p = inputPercent(m_meter->peak());
        m_window.showLevels(p, p);
    }
}

// --- cue editing and preview ---

void AudioDesk::play() {
    if (!m_window.buttons().audio) return;
    // Preview opens the track on demand when nothing is loaded yet.
    if (m_loaded.isEmpty()) loadTrack(true);
    if (!m_cues.play()) m_window.prompts().inform(&m_window, shelp(kBadAudioTrack));
}

void AudioDesk::stop() {
    if (isRecording()) {
        stopRecording();
        return;
    }
    m_cues.stop();
    resetDisplays();
}

void AudioDesk::cue(int tag) {
    m_window.focusTitle();
    // The step is read from the window on every press.
    m_cues.setStep(m_window.editStep());
    // For tags 4 to 7, the track is loaded first when nothing is open; other tags go to the cue
    // controller as they are.
    if (tag >= 4 && tag <= 7 && m_loaded.isEmpty()) loadTrack(true);
    if (!m_cues.press(tag)) m_window.prompts().inform(&m_window, shelp(kBadAudioTrack));
}

void AudioDesk::barClick(int x) {
    if (m_loaded.isEmpty()) loadTrack(true);
    if (!m_cues.clickBar(x)) m_window.prompts().inform(&m_window, shelp(kBadAudioTrack));
}

void AudioDesk::autoCue() {
    // m_proposal is reset at each waveform request and set only when its result arrives for the
    // loaded file.
    if (!m_proposal) {
        m_window.prompts().inform(&m_window, QStringLiteral("No sound above %1 dBFS in this audio track.")
                                                 .arg(m_window.settings().autoCueDbfs));
        return;
    }
    m_window.focusTitle();
    m_window.editor().setChanged();
    m_cues.stop();
    // Preview is stopped before the proposed cues are loaded into the controller and stored in the
    // row.
    m_cues.load(qint32(m_proposal->startMs), qint32(m_proposal->endMs), m_cues.lengthMs());
    storeCues(qint32(m_proposal->startMs), qint32(m_proposal->endMs));
}

// --- processing ---

PipelineOutcome AudioDesk::runProcessing(bool normalize, bool keepRange, bool compress) {
    PipelineRequest req;
    req.track = currentFile();
    req.normalize = normalize;
    req.keepRange = keepRange;
    req.compress = compress;
    req.startMs = m_cues.start();
    req.endMs = m_cues.end();
    req.keepUndo = m_window.settings().undo;
    // A compression record that does not parse gives a default CompressionFormat.
    req.format = CompressionFormat::fromRecord(m_window.compressionFormat()).value_or(CompressionFormat{});

    // Press Stop; the player lets the file go before it is replaced.
    m_cues.stop();
    resetDisplays();
    // The player lets go of the file so that it can be replaced. m_busy makes trackLoaded, process
    // and record do nothing while the nested loop runs.
    m_player->close();
    m_loaded.clear();
    m_busy = true;

    // cancel, the dialog, the lock, the warnings and the observer live on this stack frame. The
    // worker is joined before the function returns, so its references stay valid.
    std::atomic<bool> cancel{false};
    QProgressDialog dialog(&m_window);
    dialog.setObjectName(QStringLiteral("processDialog"));
    dialog.setWindowModality(Qt::WindowModal);
    // With auto-close and auto-reset off, reaching 100 neither hides nor resets the dialog; a
    // minimum duration of 0 shows it at once.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    dialog.setRange(0, 100);
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    dialog.setMinimumWidth(340);
    connect(&dialog, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    QMutex lock;
    QStringList warnings;
    PipelineObserver obs;
    obs.cancel = &cancel;
    // Progress is reported from the worker thread; the queued call applies it to the dialog on the
    // GUI thread.
    obs.progress = [&dialog](Stage stage, int percent) {
        QMetaObject::invokeMethod(
            &dialog,
            [&dialog, stage, percent] {
                dialog.setWindowTitle(stageCaption(stage));
                dialog.setLabelText(gaugeText(stage));
                dialog.setValue(percent);
                if (!dialog.isVisible()) dialog.show();
            },
            Qt::QueuedConnection);
    };
    // Warnings arrive on the worker thread, are collected under the mutex, and are shown only
    // after the join.
    obs.warning = [&](const QString& text) {
        QMutexLocker locked(&lock);
        warnings << text;
    };
    // Runs on the worker thread. The blocking queued call waits until the GUI thread has stored
    // the new cues, so stored is read only after it is set. It must not be called from the GUI
    // thread itself. It returns false when the row's edit is still pending.
    obs.beforeReplace = [this](int64_t lengthMs) {
        // Keep range: the cues become 0 and the new length before the new file takes the track's place.
        bool stored = false;
        QMetaObject::invokeMethod(
            this,
            [this, lengthMs, &stored] {
                m_cues.load(0, qint32(lengthMs), lengthMs);
                storeCues(0, qint32(lengthMs));
                stored = !m_window.editor().hasPendingEdit();
            },
            Qt::BlockingQueuedConnection);
        return stored;
    };
    PipelineOutcome outcome;
    QEventLoop loop;
    // The pipeline runs on a plain thread, while loop.exec() keeps the GUI handling the dialog and
    // the queued calls. The quit is posted back to the GUI thread.
    std::thread worker([&] {
        outcome = runPipeline(req, obs);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    dialog.show();
    loop.exec();
    // The loop returns only after the worker has posted its quit, so the join waits for little
    // more than the thread's end.
    worker.join();
    dialog.hide();
    m_busy = false;
    for (const QString& w : warnings)
        m_window.prompts().warn(&m_window, w);
    // A failure without error text shows no message.
    if (outcome.result == PipelineOutcome::Failed && !outcome.error.isEmpty())
        m_window.prompts().warn(&m_window, outcome.error);
    // The buttons are refreshed before the track is reloaded and its loudness measured.
    m_window.ButtonCondition(); // the player opens the (new) file, CANundo follows the undo copy
    loadTrack(true);
    m_window.measureLoudness(); // the track's new sound, away from the window
    return outcome;
}

void AudioDesk::process(int tag) {
    // Tag 1 keeps the range, 2 normalizes and 3 compresses. Other tags, and any call while busy,
    // are ignored. The confirmation is asked only when the ask setting is on.
    if (tag < 1 || tag > 3 || m_busy) return;
    if (m_window.settings().ask && !m_window.prompts().confirm(&m_window, shelp(kAreYouSure))) return;
    // The timer is stopped so that tick does not drive the player or the displays while the file
    // is replaced.
    m_timer.stop();
    runProcessing(tag == 2, tag == 1, tag == 3);
    m_timer.start();
}

void AudioDesk::undo() {
    // Undo always asks for confirmation, whatever the ask setting.
    if (!m_window.prompts().confirm(&m_window, shelp(kAreYouSure))) return;
    const QString file = currentFile();
    // The player is closed before undoProcessing puts the older file in place.
    m_cues.stop();
    m_player->close();
    m_loaded.clear();
    QString why;
    // After a failure the player stays closed, and the buttons are refreshed from the unchanged
    // file.
    if (!undoProcessing(file, &why)) {
        m_window.prompts().warn(&m_window, why); // the track's file stays as it is
        m_window.ButtonCondition();
        return;
    }
    std::string reason;
    // The restored file's length sets the cues to cover the whole track, from 0 to its end.
    const audio::FileInfo info = audio::probeFile(QFile::encodeName(file).toStdString(), &reason);
    m_cues.load(0, qint32(info.lengthMs()), info.lengthMs());
    storeCues(0, qint32(info.lengthMs()));
    m_window.measureLoudness(); // the sound from before the processing
    m_window.ButtonCondition();
}

void AudioDesk::chooseCompression() {
    const QList<CompressionFormat> all = CompressionFormat::choices();
    QStringList names;
    int current = 0;
    const auto chosen = CompressionFormat::fromRecord(m_window.compressionFormat());
    // The current format is preselected, and the first entry is chosen when the record matches
    // none.
    for (int i = 0; i < all.size(); ++i) {
        names << all[i].description();
        if (chosen && all[i] == *chosen) current = i;
    }
    bool ok = false;
    const QString pick =
        QInputDialog::getItem(&m_window, QStringLiteral("Επιλογή Τύπου Συμπίεσης"),
                              QStringLiteral("Compression type:"), names, current, false, &ok);
    if (!ok) return;
    // indexOf returns the first matching description, so the chosen format is the first with that
    // name.
    const int i = int(names.indexOf(pick));
    if (i >= 0) m_window.setCompressionFormat(all[i].waveFormatRecord());
    m_window.refreshDisplay();
}

// --- recording ---

bool AudioDesk::waitForSignal() {
    TWAITfor dialog(&m_window, [this] {
        // Without a meter the level is taken as 0, so no signal is detected.
        const int p = inputPercent(m_meter ? m_meter->peak() : 0);
        m_window.showLevels(p, p);
        return signalDetected(m_window.settings().sensitivity, p);
    });
    switch (dialog.run()) {
    case TWAITfor::Outcome::Detected:
        m_signalDetected = true;
        break;
    case TWAITfor::Outcome::Cancelled:
        m_signalDetected = false;
        break;
    case TWAITfor::Outcome::None:
        break; // closed through its frame: the previous outcome stands
    }
    // m_signalDetected persists across calls, so a dialog closed through its frame returns the
    // previous wait's outcome.
    return m_signalDetected;
}

void AudioDesk::record() {
    if (!m_window.buttons().record || isRecording() || m_busy) return;
    // isRecording is false at this point, so stop() only ends a preview and resets the displays.
    stop();
    if (!m_meter) m_meter = std::make_unique<audio::LevelMeter>();
    m_meter->start();
    m_window.clearDisplayText();
    // When the operator declines, the meter keeps running, so tick keeps showing the input level.
    if (!m_window.prompts().confirm(&m_window, shelp(kReadyToRecord))) return; // the meter stays on
    if (m_window.settings().autoRec && !waitForSignal()) return;

    QString file = currentFile();
    std::optional<QString> namedFrom; // the row's file name before a new one was made for it
    // A new name is made when the row has no file, when its name starts with a space, or when no
    // such file exists.
    if (file.isEmpty() || file.startsWith(QLatin1Char(' ')) || !QFileInfo(file).isFile()) {
        std::optional<QString> named;
        try {
            // An IniError leaves the row unchanged and ends the recording attempt after a warning.
            IniFile ini(m_window.installationFolder() + QStringLiteral("/radio.ini"));
            named = CreateFilename(m_window.drives().drives, m_window.settings().disks, freeSpaceNow,
                                   m_window.fieldText(QStringLiteral("Kind")), ini);
        } catch (const IniError& e) {
            m_window.prompts().warn(&m_window, QString::fromStdString(e.what()));
            return;
        }
        if (!named) {
            m_window.prompts().inform(&m_window, shelp(kOutOfSpace));
            return;
        }
        // The row takes the new name first. namedFrom remembers the old name, so a failed start or
        // an empty recording can put it back.
        if (!setRowFilename(*named)) return;
        namedFrom = file;
        file = *named;
    }
    // The meter and the player let go of the input and the file before the capture starts.
    m_meter->stop();
    resetDisplays();
    m_player->close();
    m_loaded.clear();
    // The track's file stays as it is until the new recording holds audio (at Stop).
    const QString work = recordingWorkFileOf(file);
    // The capture object is made once and reused by later recordings.
    if (!m_capture) m_capture = std::make_unique<audio::Capture>();
    if (!m_capture->start(work)) {
        // Nothing was created (the capture makes its file only once its input is open), so a working
        // file left by an earlier recording that never reached Stop stays for the operator.
        const QString why = m_capture->errorString();
        if (namedFrom) setRowFilename(*namedFrom);
        m_window.prompts().warn(&m_window, why);
        m_window.ButtonCondition();
        loadTrack(true);
        return;
    }
    // stopRecording reads these three values.
    m_recordingTo = file;
    m_recordingWork = work;
    m_namedFrom = namedFrom;
    m_window.setRecording(true);
    // The cues are cleared, and the bar is drawn from kBarLeft to 215 with no progress while
    // recording.
    m_cues.load(0, 0, 0);
    m_window.showCues(kBarLeft, 215, 0);
}

// On a refused name, the warning is shown, nothing is posted and the result is false.
bool AudioDesk::setRowFilename(const QString& file) {
    try {
        m_window.editor().setText(QStringLiteral("Filename"), file);
    } catch (const LibraryError& e) {
        m_window.prompts().warn(&m_window, QString::fromStdString(e.what()));
        return false;
    }
    m_window.editor().post();
    m_window.rowEdited();
    return true;
}

void AudioDesk::stopRecording(const QString& failure) {
    m_player->stop();
    resetDisplays();
    // The capture's stop returns false for an incomplete recording. The warning then gives the
    // failure text when there is one, and otherwise the capture's error.
    const bool complete = m_capture->stop();
    if (!failure.isEmpty() || !complete)
        m_window.prompts().warn(&m_window,
                                QStringLiteral("Recording stopped: %1\nThe file holds what was recorded.")
                                    .arg(failure.isEmpty() ? m_capture->errorString() : failure));
    m_window.setRecording(false);
    // The new recording takes the track's file name by one rename, once it holds audio; until then the
    // track keeps its old file (and the row its old name and cues).
    std::string why;
    // The probe of the working file alone decides between discarding it, keeping it aside, or
    // making it the track's file.
    const audio::FileInfo info = audio::probeFile(QFile::encodeName(m_recordingWork).toStdString(), &why);
    QString kept;
    // An unusable working file is deleted and the track is left as it was.
    if (!info.usable()) {
        QFile::remove(m_recordingWork);
        kept = QStringLiteral("Nothing was recorded; the track keeps its audio.");
    } else if (!replaceFileByRename(m_recordingWork, m_recordingTo)) {
        kept = QStringLiteral("The recording cannot take the track's place (%1); it stays in %2 and the "
                              "track keeps its audio.")
                   .arg(fileErrorText(errno), QDir::toNativeSeparators(m_recordingWork));
    }
    // In both failure cases, the row's earlier name is put back when a new one had been made for
    // this recording.
    if (!kept.isEmpty()) {
        if (m_namedFrom) setRowFilename(*m_namedFrom);
        m_namedFrom.reset();
        m_window.prompts().warn(&m_window, kept);
        m_window.ButtonCondition();
        loadTrack(true);
        return;
    }
    m_namedFrom.reset();
    // On success, the cues span the whole recording before the loudness is measured and the player
    // reopens the new file.
    m_cues.load(0, qint32(info.lengthMs()), info.lengthMs());
    storeCues(0, qint32(info.lengthMs()));
    m_window.measureLoudness(); // the new recording
    m_window.ButtonCondition();
    loadTrack(true);
    // The automatic processing with the settings.
    const RecorderSettings& s = m_window.settings();
    // Processing uses the settings' normalize and compression choices and never keeps the range.
    // The confirmation is asked only when the ask setting is on.
    if (!s.ask || m_window.prompts().confirm(&m_window, shelp(kStartProcessing))) {
        m_timer.stop();
        runProcessing(s.normalize, false, s.compression);
        m_timer.start();
    }
    // The row is marked changed after the recording is in place, whether or not processing ran.
    m_window.focusTitle();
    m_window.editor().setChanged();
}

} // namespace veltra::rec
