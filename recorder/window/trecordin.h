// The recorder window `TRecordin` ("Audio Recorder", large title "VELTRA recorder"): the library grid on
// the left with the kind filter and the search, the record panel (the current track's fields) on the
// upper right and the audio panel (counters, cue buttons, transport, processing and import buttons) on
// the lower right. The window shows the LibraryEditor's view and forwards the operator's events to it;
// the rules live in recorder/core.
//
// Recording, cue editing and preview, processing, the import, the upkeep at Exit and the hard-disk
// browser are not in this window: their buttons call the hooks below, which the program sets.
// Thread: GUI thread.
#pragma once

#include "recorder/core/libraryeditor.h"
#include "recorder/core/recordersettings.h"
#include "recorder/core/recordpanel.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QSettings;
class QTimer;
class QToolButton;

namespace veltra::rec {

class LibraryGrid;
class LibraryGridModel;
class RecorderPrompts;
class TKinds;
class Tryumiseis;

class TRecordin;

// What the window needs from the outside, set by the program (and by tests). Each hook gets the window:
// its editor (the library, the view, the current row and its flags), its settings and its folder, and
// libraryChanged() to show the library again after a change.
struct RecorderHooks {
    // `OpB` (Shift+Ins): the hard-disk browser and the import of the chosen files.
    std::function<void(TRecordin& window)> insertFromDisk;
    // `FROMext`: the external CD extraction program.
    std::function<void(TRecordin& window)> insertFromExtractor;
    // `plhn` (Del): deleteALL of the selected tracks (keys in the grid's order).
    std::function<void(TRecordin& window, const std::vector<qint32>& keys)> deleteTracks;
    // The exit button: updateALL, the schedule refresh; the window closes after it.
    std::function<void(TRecordin& window)> refreshSchedules;
    // Recording (`rec`, Ctrl+Ins), Stop (F5), Play (F4), a cue button (tag 0...11), a processing button
    // (tag 1...3), Undo (Ctrl+Z), the compression chooser.
    std::function<void(TRecordin&window)> record, stop, play, undo, chooseCompression;
    std::function<void(TRecordin&window, int tag)> cue, process;
    // A click released on the position bar, x pixels from its left edge.
    std::function<void(TRecordin& window, int x)> barClick;
    // "Auto": the cues the track's sound proposes are applied.
    std::function<void(TRecordin& window)> autoCue;
    // ButtonCondition has run for the current track (the preview player follows the track).
    std::function<void(TRecordin& window)> trackLoaded;
    // Whether a file can be played, and its length and format (the preview player's view of it).
    TrackProbe probe;
    // The loudness of these tracks may no longer hold (imported, recorded, processed, cues or file
    // changed): measure them away from the window and call loudnessMeasured() on the GUI thread.
    std::function<void(TRecordin& window, const std::vector<qint32>& keys)> measure;
};

class TRecordin final : public QWidget {
    Q_OBJECT
  public:
    // `installation`: the installation folder (radio.ini is found there). `store`: the native settings
    // store of the compression format.
    TRecordin(LibraryDatabase& library, const QString& installation, std::unique_ptr<QSettings> store,
              RecorderHooks hooks, std::unique_ptr<RecorderPrompts> prompts = {},
              std::function<QList<Volume>()> volumes = {}, QWidget* parent = nullptr);
    ~TRecordin() override;

    LibraryEditor& editor() { return *m_editor; }
    const ButtonState& buttons() const { return m_buttons; }
    const RecorderSettings& settings() const { return m_settings; }
    const QString& installationFolder() const { return m_installation; }
    RecorderPrompts& prompts() { return *m_prompts; }
    // The library changed outside the view (an import, a delete, a recording): the view is read again,
    // the panel shows the current row and ButtonCondition runs.
    void libraryChanged();
    const DriveList& drives() const { return m_drives; }
    QByteArray compressionFormat() const { return m_compression; }
    int editStep() const { return m_step; }
    LibraryGrid* grid() const { return m_grid; }
    LibraryGridModel* gridModel() const { return m_model; }
    QString fieldText(const QString& field) const; // the record panel's field as shown
    // The kind a new or imported track gets when nothing else names one: the kind the kinds table
    // stands on (its current row, else the first kind).
    QString standingKind() const;

    // The operator's commands (the controls call these; tests too).
    void FormActivate(); // the first activation: opens the settings and runs ButtonCondition
    void ButtonCondition();
    void synClick();  // New
    void plhnClick(); // Delete
    void searchIN();
    void kindChosen(const QString& kind);
    void viewAllClick();
    void exitClick();
    void stopClick(); // Stop (F5): ends a preview or a recording
    void kindsClick();
    void settingsClick();
    void aboutClick();
    void helpClick();
    void showFileClick(); // showFILE / showPCM
    void stepClick(int tag);
    // The current row of the grid became `index` (a click, a key, a search).
    void gridMoved(int index);

    // The audio panel as the cue editor, the preview and the recorder drive it.
    void setCompressionFormat(const QByteArray& record) { m_compression = record; }
    // The markers and the red progress bar (pixels within the bar's area; width 0 hides it).
    void showCues(int startMarker, int endMarker, int progressWidth);
    void showCounter(const QString& text); // MM:SS.t
    // The waveform behind the position bar: one peak (0...255) a pixel column; empty clears it. The auto
    // cue proposal, when there is one, shows as two white ticks (marker pixels, as showCues; -1: none).
    void showWaveform(const std::vector<uint8_t>& peaks, int proposedStart = -1, int proposedEnd = -1);
    void showLevels(int left, int right); // the level bars led1, led2: 0...100
    void clearDisplayText();              // the text display under the counter, until refreshed
    // Recording: the cue, transport and processing buttons, FROMext and rec are disabled, stop enabled,
    // and ButtonCondition does nothing.
    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }
    // A cue or the file name of the current row was written: the grid row and the panel show it.
    void rowEdited();
    // Asks for the loudness of these tracks to be measured again where it no longer holds (the hook
    // `measure`; the current track when `keys` is empty).
    void measureLoudness(std::vector<qint32> keys = {});
    // The measurement of track `aa` was stored or removed: its row of the grid shows it.
    void loudnessMeasured(qint32 aa);
    void focusTitle();
    void refreshDisplay(); // the text display under the counter, from the row and the shown mode

    // Saves the settings (at close); false with a message when radio.ini could not be written.
    bool saveSettings();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildTop();
    void buildLibrary();
    void buildRecordPanel();
    void buildAudioPanel();
    void buildShortcuts();
    void showCurrentRow();
    void reloadGrid();
    void reloadKinds();
    void fieldEdited(const QString& field, const QString& text, bool typed);
    void fieldEnter();
    void applyButtons();
    void libraryError(const QString& text);
    // Shows the editor's last failure once, after the event that caused it (never inside a paint).
    void reportEditorError();
    QToolButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        const QRect& geometry);

    LibraryDatabase& m_library;
    std::unique_ptr<LibraryEditor> m_editor;
    QString m_installation;
    std::unique_ptr<QSettings> m_store;
    RecorderHooks m_hooks;
    std::unique_ptr<RecorderPrompts> m_prompts;
    std::function<QList<Volume>()> m_volumes;

    bool m_activated = false;
    bool m_closing = false;
    bool m_showing = false; // filling the record panel: its change signals are not edits
    bool m_errorQueued = false;
    bool m_recording = false;
    RecorderSettings m_settings;
    DriveList m_drives;
    QByteArray m_compression;
    int m_step = 100;
    ButtonState m_buttons;

    LibraryGrid* m_grid = nullptr;
    LibraryGridModel* m_model = nullptr;
    QComboBox* m_kindFilter = nullptr;
    QLineEdit* m_search = nullptr;
    QMap<QString, QLineEdit*> m_fields; // Title, Artist, Year, Bits, Diskos, Stixoyrgos, Synueths, length
    QComboBox* m_kind = nullptr;
    QLineEdit* m_filename = nullptr; // hidden, as the Filename field editor
    QLabel* m_counter = nullptr;
    QLabel* m_hz = nullptr;
    QLabel* m_stereo = nullptr;
    QLabel* m_display = nullptr; // `endeijh`
    QTimer* m_scroll = nullptr;  // moves a text longer than the display along it
    QString m_displayText;
    int m_scrollAt = 0;
    QToolButton* m_showFILE = nullptr;
    QToolButton* m_showPCM = nullptr;
    QWidget* m_bar = nullptr;
    QWidget* m_startMarker = nullptr;
    QWidget* m_endMarker = nullptr;
    QWidget* m_progress = nullptr; // the red bar from the start marker to the play position
    QLabel* m_wave = nullptr;      // the waveform inside the dark bar
    QWidget* m_led1 = nullptr;     // level bars
    QWidget* m_led2 = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_rec = nullptr;
    QToolButton* m_FROMext = nullptr;
    QToolButton* m_CANundo = nullptr;
    std::array<QToolButton*, 4> m_steps{};
    QList<QWidget*> m_audioButtons; // cue, transport, position bar, steps, processing
    TKinds* m_kinds = nullptr;
    Tryumiseis* m_settingsDialog = nullptr;
};

} // namespace veltra::rec
