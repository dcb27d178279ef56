/*
 * Carries out the recorder window's disk import, CD-extraction take-over, track deletion and
 * Exit-time schedule refresh, working through the window's library editor, prompts and settings.
 * Each entry point reads or posts the current row and calls the matching import or upkeep function
 * inside a try block. A LibraryError becomes a warning, and libraryChanged() then shows the
 * library again. Deletion, update and extraction run on this thread behind a ProgressPanel. The
 * paths that name a new audio file or delete audio files set m_stale, and browser() then tells the
 * existing Tpreview to scan again at its next use.
 */
#include "recorder/app/importhooks.h"

#include "common/ini.h"
#include "common/installation.h"
#include "recorder/core/messages.h"
#include "recorder/import/extractor.h"
#include "recorder/import/tpreview.h"
#include "recorder/import/upkeep.h"
#include "recorder/window/recprompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QStorageInfo>

namespace veltra::rec {

namespace {

const QString kUpdating = QStringLiteral("Please wait ... Updating in progress");

// The progress panel of the upkeep: a gauge over the window, no Cancel, shown at once.
class ProgressPanel {
  public:
    // The range 0..1 only holds until the first progress call sets the real maximum; the minimum
    // duration of 0 and the processEvents below make the panel paint before the long work starts
    // on this same thread.
    ProgressPanel(QWidget* parent, const QString& text) : m_dialog(text, QString(), 0, 1, parent) {
        m_dialog.setWindowTitle(QStringLiteral("VELTRA"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(0);
        // With no cancel button and no auto reset or close, a deletion or update cannot be stopped
        // midway, and the panel stays up until the destructor closes it.
        m_dialog.setCancelButton(nullptr);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.setMinimumWidth(360);
        m_dialog.setValue(0);
        // Excluding user input lets the panel repaint while clicks and keys cannot reach the
        // window during the work.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Closing at scope end removes the panel both on a normal return and when a LibraryError
    // leaves the caller's try block.
    ~ProgressPanel() { m_dialog.close(); }
    ProgressPanel(const ProgressPanel&) = delete;
    ProgressPanel& operator=(const ProgressPanel&) = delete;

    // The callback captures this, so it may only run while the panel exists; the callers hand it
    // only to work that finishes inside the panel's scope.
    UpkeepProgress progress() {
        return [this](int done, int total) {
            // A total of 0 would give an empty range, so the maximum is at least 1 and done is
            // capped to it: done 5 with total 0 shows 1 of 1.
            m_dialog.setMaximum(std::max(total, 1));
            m_dialog.setValue(std::min(done, std::max(total, 1)));
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
    }

  private:
    QProgressDialog m_dialog;
};

QString textOf(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

// A list of names for a message, the first few of a long one.
QString listed(const QStringList& items) {
    // For example, 11 names show the first 8 followed by "... and 3 more".
    constexpr int kShown = 8;
    QStringList shown = items.mid(0, kShown);
    if (items.size() > kShown) shown.append(QStringLiteral("... and %1 more").arg(items.size() - kShown));
    return shown.join(QLatin1Char('\n'));
}

void putCursorInTitle(TRecordin& window) {
    // Nothing happens when the window has no child named Title.
    if (auto* title = window.findChild<QLineEdit*>(QStringLiteral("Title"))) title->setFocus();
}

// The tag code page of the settings as the operator last confirmed them.
TagCodePage codePageOf(const TRecordin& window) {
    // A page name that is empty or not known falls back to the Greek code page.
    if (auto page = TagCodePage::named(window.settings().tagCodePage)) return *page;
    return TagCodePage::greek();
}

} // namespace

RecorderImport::RecorderImport(ImportWiring wiring) : m_wiring(std::move(wiring)) {}

// Each lambda holds its own copy of the shared pointer, so the import lives as long as any of the
// hooks does.
void RecorderImport::install(RecorderHooks& hooks, const std::shared_ptr<RecorderImport>& import) {
    hooks.insertFromDisk = [import](TRecordin& w) { import->insertFromDisk(w); };
    hooks.insertFromExtractor = [import](TRecordin& w) { import->insertFromExtractor(w); };
    hooks.deleteTracks = [import](TRecordin& w, const std::vector<qint32>& keys) {
        import->deleteTracks(w, keys);
    };
    hooks.refreshSchedules = [import](TRecordin& w) { import->refreshSchedules(w); };
}

Tpreview& RecorderImport::browser(TRecordin& window) {
    // The browser is a child of the window; when it is deleted the QPointer turns null and the
    // next call builds a new one.
    Tpreview* browser = m_browser.data();
    if (!browser) {
        // The folders radio.ini names (a big network volume left out, say), else every mounted volume.
        std::function<ScanPlan()> plan = m_wiring.scanPlan;
        // A scanPlan given in the wiring wins over the settings; with none, an empty browseFolders
        // list means every mounted volume.
        if (!plan) {
            const QStringList folders = window.settings().browseFolders;
            plan = folders.isEmpty() ? std::function<ScanPlan()>(&ScanPlan::ofMountedVolumes)
                                     : [folders] { return ScanPlan::ofFolders(folders); };
        }
        browser = new Tpreview(plan, m_wiring.output ? m_wiring.output() : nullptr, &window);
        m_browser = browser;
        // A new browser scans at its first showing anyway, so a pending stale mark is spent here.
        m_stale = false; // a new browser scans at its first showing
    } else if (m_stale) {
        // An existing browser gets the stale mark once, and the flag is cleared so it does not
        // scan again on every call.
        browser->markStale();
        m_stale = false;
    }
    return *browser;
}

void RecorderImport::markBrowserStale() {
    m_stale = true;
}

void RecorderImport::insertFromDisk(TRecordin& window) {
    window.stopClick(); // the browser plays on the same sound card
    LibraryEditor& editor = window.editor();
    editor.post(); // a failure stays with the row, as at any move
    const std::optional<LibraryRow> current = editor.currentRow();
    ImportContext context;
    context.codePage = codePageOf(window);
    // The editor's remembered kind is used when it has one, otherwise the window's standing kind.
    context.fallbackKind =
        editor.rememberedKind().isEmpty() ? window.standingKind() : editor.rememberedKind();
    // The wiring's today replaces the system date when it is set.
    context.currentYear = (m_wiring.today ? m_wiring.today() : QDate::currentDate()).year();
    std::optional<LinkResult> result;
    try {
        result = rec::insertFromDisk(
            &window, browser(window), editor.library(), current, editor.isNewTrack(), context,
            [&window](const QString& text) { window.prompts().warn(&window, text); });
    } catch (const LibraryError& e) {
        // Tracks linked before the failure stay in the library, so libraryChanged() still runs to
        // show them.
        window.prompts().warn(&window, QStringLiteral("The library could not be written: the import "
                                                      "stopped; the tracks filled before are kept.\n\n%1")
                                           .arg(textOf(e)));
        window.libraryChanged();
        return;
    }
    // With no result nothing is refreshed, measured or reported.
    if (!result) return;
    // The first linked track is the current one (a new row when there was none).
    editor.refresh();
    if (!result->keys.isEmpty()) {
        const int at = editor.indexOfKey(result->keys.first());
        // A key not found (index below 0) or already current leaves the position as it is.
        if (at >= 0 && at != editor.current()) editor.setCurrent(at);
    }
    window.libraryChanged();
    window.measureLoudness(std::vector<qint32>(result->keys.begin(), result->keys.end()));
    putCursorInTitle(window);
    // Only when the first linked key is the row that was current before, that is, an existing
    // track got its audio, is the row marked changed; a newly appended row is not.
    if (current && !result->keys.isEmpty() && result->keys.first() == current->Aa) editor.setChanged();
    // Skipped files are reported only when the import ran to its end.
    if (!result->stopped && !result->skipped.isEmpty()) {
        QStringList passed;
        for (const SkippedFile& s : std::as_const(result->skipped))
            passed.append(QStringLiteral("%1: %2").arg(s.path, s.reason));
        const QString text =
            passed.size() == 1
                ? QStringLiteral("A chosen file cannot be played and was passed over:\n%1")
                      .arg(listed(passed))
                : QStringLiteral("%1 of the chosen files cannot be played and were passed over:\n%2")
                      .arg(passed.size())
                      .arg(listed(passed));
        window.prompts().inform(&window, text);
    }
}

QString RecorderImport::createFilename(TRecordin& window, const LibraryRow& row) {
    const Drive* chosen = nullptr;
    for (const Drive& d : window.drives().drives) {
        // A drive missing from the settings' disks map counts as checked.
        if (!window.settings().disks.value(d.letter, true)) continue;
        const QStorageInfo volume(d.root);
        // A volume that is invalid, not ready or has 50 bytes or less free is passed over, and the
        // first remaining drive in the list is chosen.
        if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() <= 50) continue;
        chosen = &d;
        break;
    }
    if (!chosen) {
        window.prompts().inform(&window, shelp(kOutOfSpace));
        return {};
    }
    const QString folder = QDir(chosen->root).filePath(QStringLiteral("_") + row.Kind);
    QDir().mkdir(folder); // an existing folder is fine; a failure shows when the file is written
    qint64 number = 0;
    try {
        IniFile ini(QDir(window.installationFolder()).filePath(QStringLiteral("radio.ini")));
        // The number comes from radio.ini in the installation folder; an IniError is shown and no
        // name is returned.
        number = takeRecordingNumber(ini);
    } catch (const IniError& e) {
        window.prompts().warn(&window, textOf(e));
        return {};
    }
    // The browser is marked stale as soon as the name exists, before any file is written under it.
    markBrowserStale();
    // For example, root /media/d, kind News and number 1234 give /media/d/_News/1234.wav.
    return QDir(folder).filePath(QString::number(number) + QStringLiteral(".wav"));
}

void RecorderImport::insertFromExtractor(TRecordin& window) {
    LibraryEditor& editor = window.editor();
    // Unlike insertFromDisk, a row that cannot be posted stops the extraction here, with the
    // editor's error shown.
    if (!editor.post()) {
        window.prompts().warn(&window, editor.takeError());
        return;
    }
    const std::optional<LibraryRow> row = editor.currentRow();
    if (!row) return;
    window.stopClick();
    const QString setting = window.settings().audioExtractor;
    QString why;
    if (!startExtractor(setting, &why)) {
        window.prompts().warn(&window,
                              QStringLiteral("The CD extraction program cannot be started: %1.\n\nChoose "
                                             "it in Settings (F11), \"Audio extr. external program\".")
                                  .arg(why));
        return;
    }
    // When the operator does not confirm, nothing is taken and the library is untouched.
    if (!window.prompts().proceed(&window, shelp(kFinishExtraction))) return;
    ExtractionResult taken;
    try {
        ProgressPanel panel(&window, QStringLiteral("Please wait ... removing audio track"));
        // The file name is left to takeExtraction to ask for through this callback, which shows
        // its own messages when no name can be made.
        taken = takeExtraction(editor.library(), *row, setting, [&] { return createFilename(window, *row); });
    } catch (const LibraryError& e) {
        window.prompts().warn(&window, textOf(e));
        window.libraryChanged();
        return;
    }
    switch (taken.state) {
    case ExtractionResult::State::NoFile:
        window.prompts().inform(&window, shelp(kNoExtractedTrack));
        return;
    case ExtractionResult::State::NoName:
        // No further message, since createFilename already showed one.
        return; // "Out of space!" or the settings file's error was shown
    case ExtractionResult::State::Failed:
        window.prompts().warn(&window, taken.reason);
        return;
    case ExtractionResult::State::Taken:
        break;
    }
    markBrowserStale();
    window.libraryChanged();
    putCursorInTitle(window);
    editor.setChanged(); // not on a new track
}

void RecorderImport::deleteTracks(TRecordin& window, const std::vector<qint32>& keys) {
    // An empty selection asks no questions.
    if (keys.empty()) return;
    RecorderPrompts& prompts = window.prompts();
    if (!prompts.confirm(&window, shelp(kTrackWillBeDeleted))) return;
    // The second question is asked only after the first is confirmed; its answer decides whether
    // audio files go too.
    const bool deleteAudio = prompts.confirm(&window, shelp(kDeleteAudioFiles));
    const Installation installation = Installation::open(window.installationFolder());
    DeleteResult result;
    try {
        ProgressPanel panel(&window, kUpdating);
        result = deleteALL(window.editor().library(), installation, QList<qint32>(keys.begin(), keys.end()),
                           deleteAudio, panel.progress());
    } catch (const LibraryError& e) {
        prompts.warn(&window,
                     QStringLiteral("The tracks could not be deleted; the library and the programs are as "
                                    "they were.\n\n%1")
                         .arg(textOf(e)));
        return;
    }
    // The browser rescans only when audio files were actually removed from disk.
    if (!result.audioFilesDeleted.isEmpty()) markBrowserStale();
    if (!result.failures.isEmpty()) {
        QString text = QStringLiteral("The tracks were deleted, but these programs still hold them and will "
                                      "skip them on the air:\n%1")
                           .arg(listed(result.failures));
        // The note about kept files is added only when the operator asked for the audio files to
        // be deleted.
        if (deleteAudio && !result.audioFilesKept.isEmpty())
            text += QStringLiteral("\n\nTheir audio files were kept.");
        prompts.warn(&window, text);
    } else if (!result.audioFilesKept.isEmpty()) {
        prompts.inform(&window, QStringLiteral("These audio files were kept: other tracks of the library "
                                               "still use them.\n%1")
                                    .arg(listed(result.audioFilesKept)));
    }
}

void RecorderImport::refreshSchedules(TRecordin& window) {
    LibraryEditor& editor = window.editor();
    // The current track's undo copy goes at Exit.
    if (const auto row = editor.currentRow(); row && !row->Filename.isEmpty())
        QFile::remove(row->Filename + QLatin1Char('~'));
    const Installation installation = Installation::open(window.installationFolder());
    // With no schedule files in the data folder there is nothing to update and no question is
    // asked.
    if (scheduleFiles(installation.dataFolder()).isEmpty()) return;
    RecorderPrompts& prompts = window.prompts();
    if (!prompts.confirm(&window, shelp(kUpdatingTracks))) return; // the marks stay for the next Exit
    UpdateResult result;
    try {
        ProgressPanel panel(&window, kUpdating);
        result = updateALL(editor.library(), installation,
                           m_wiring.today ? m_wiring.today() : QDate::currentDate(), panel.progress());
    } catch (const LibraryError& e) {
        prompts.warn(&window, QStringLiteral("The programs could not be brought up to date: the library "
                                             "cannot be read or written. The changed tracks keep their mark "
                                             "for the next Exit.\n\n%1")
                                  .arg(textOf(e)));
        return;
    }
    if (!result.failures.isEmpty())
        prompts.warn(&window, QStringLiteral("These programs could not be brought up to date:\n%1\n\nThe "
                                             "changed tracks keep their mark; the next Exit tries again.")
                                  .arg(listed(result.failures)));
}

} // namespace veltra::rec
