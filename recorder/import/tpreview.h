// The hard-disk browser `Tpreview` (caption "Hard disk/s contents"): every WAV and MP3 file on the
// computer's disks (diskscan.h says which volumes) with its date and time, to sort, search, listen to,
// delete, and choose for insertion into the library. The list is built by a scan on a worker thread, with
// a gauge, and kept until the recorder marks it stale (at start-up and whenever it names a new recording
// file); the next showing then scans again.
//
// The dialog only shows and forwards: the scan is DiskScan's, listening the PreviewPlayer's, and the
// insertion the import core's (insertFromDisk below).
// Thread: GUI thread.
#pragma once

#include "audio/outputbackend.h"
#include "audio/preview.h"
#include "recorder/import/diskscan.h"
#include "recorder/import/importcore.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;

namespace veltra::rec {

class PreviewLines;

class Tpreview : public QDialog {
    Q_OBJECT
  public:
    // The mounted volumes, listened to on the sound card.
    explicit Tpreview(QWidget* parent = nullptr);
    // Another plan (a folder of the test's own) and output (a null one in tests).
    Tpreview(std::function<ScanPlan()> plan, std::unique_ptr<audio::OutputBackend> output,
             QWidget* parent = nullptr);
    ~Tpreview() override;

    // The stale flag: the next tick of the dialog's timer scans again.
    void markStale() { m_stale = true; }
    bool scanning() const { return m_worker.joinable(); }

    // The paths of the selected lines in list order: what an accepted dialog yields.
    QStringList selection() const;
    // The lines as shown (date, time, path fields).
    QStringList shownLines() const;

    // The questions the dialog asks ("Continue searching?", "Are you sure?") and its notices; tests
    // answer them instead of the operator.
    std::function<bool(const QString& question)> ask;
    std::function<void(const QString& notice)> tell;

    // Operations of the controls, for the window and the tests.
    void sortByDate();                // header "Date"
    void sortByScanOrder();           // header "File name"
    void search(const QString& text); // skeim / SpeedButton5
    void deleteSelected();            // SpeedButton1
    void selectLines(const QList<int>& rows);
    void setListening(bool on); // mon / mof
    void setRepeat(bool on);    // cycle / line
    bool playLine(int row);     // plays a line; false (and the notice) when it cannot be played

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void build();
    void tick();
    void startScan();
    void finishScan();
    void refill();
    void showCount();
    void setControlsEnabled(bool on); // off while a scan runs
    void stopPreview();
    void lineClicked(const QModelIndex& index);

    std::function<ScanPlan()> m_plan;
    std::unique_ptr<audio::PreviewPlayer> m_preview;
    PreviewLines* m_model = nullptr;
    QStringList m_master; // the last scan's lines in scan order
    bool m_sorted = false;
    bool m_stale = true;
    bool m_listen = false;
    bool m_repeat = false;
    bool m_dragging = false;

    std::unique_ptr<DiskScan> m_scan;
    std::thread m_worker;
    std::atomic<bool> m_scanDone{false}; // worker -> GUI (release/acquire: the lines are complete)

    QTimer* m_timer = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTreeView* m_list = nullptr;
    QProgressBar* m_gauge = nullptr;
    QLineEdit* m_skeim = nullptr;
    QToolButton *m_mon = nullptr, *m_mof = nullptr, *m_cycle = nullptr, *m_line = nullptr;
    QSlider* m_slider = nullptr;
    QProgressBar *m_levelLeft = nullptr, *m_levelRight = nullptr;
    QLabel *m_mm1 = nullptr, *m_ss1 = nullptr, *m_count = nullptr;
};

// The insertion from disk (`OpBClick`): shows the browser; when it is left with its accept button, links
// the chosen files (linkFiles) behind "Please wait ... Updating in progress" and says "There is a bad
// audio file!" when a bad file ended it (through `warn`, a message box when empty). Nothing when the
// browser was cancelled or nothing was chosen. Throws LibraryError when the library cannot be written.
std::optional<LinkResult> insertFromDisk(QWidget* parent, Tpreview& browser, LibraryDatabase& library,
                                         std::optional<LibraryRow> current, bool currentIsNew,
                                         const ImportContext& context,
                                         const std::function<void(const QString&)>& warn = {});

} // namespace veltra::rec
