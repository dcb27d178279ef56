// The playout window `Tmainform`: borderless, always on top, 800 x 600. It holds the status banner
// `Panel1` (`ima` with the release button `SBu`), the title and tool buttons, the library pane `Panel3`,
// the editor pane `panelL` (the program editor's place), the console `Panel5` and the jingle panel
// `PageControl2`, and creates the dialogs in their order at start (the Settings dialog's creation reads
// radio.ini). It owns no playout rule: the 50 ms `xronos` timer calls the engine's tick (never nested),
// the display follows the engine's state after every tick and command, and the operator's keys and
// clicks are forwarded to the engine through one key handler. The faults the engine reports while the air
// goes on are shown on the message line and kept in the installation's error log.
// Thread: GUI thread.
#pragma once

#include "common/installation.h"
#include "playout/editor/programmodel.h"
#include "playout/window/console.h"
#include "playout/window/looks.h"

#include <QDateTime>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace veltra::audio {
class AirLoudnessMeter;
}

namespace veltra {
class ErrorLog;
class LibraryDatabase;
} // namespace veltra

namespace veltra::engine {
class Engine;
class Host;
class Streaming;
} // namespace veltra::engine

namespace veltra::playout {

class AboutBox;
class EditorPane;
class JinglePanel;
class LibraryPane;
class LiveInput;
class MessageLine;
class OnlineHelp;
class Prompts;
class TForm1;
class TprintNOW;
class TForm3;
class TcardSET;
class TstreamSET;
class TwebSET;
class Tproducers;
class extmix;

class Tmainform final : public QWidget {
    Q_OBJECT
  public:
    // The engine and everything it works with; `host` is the engine's host (for the waits of a close).
    Tmainform(engine::Engine& engine, engine::Host& host, LibraryDatabase& library, Installation installation,
              LiveInput& live, Prompts& prompts, QWidget* parent = nullptr);
    ~Tmainform() override;

    // Load: radio.ini into the engine's settings and the controls (at creation).
    void INIfile();
    // Save: every key back into radio.ini (at close). False when the file could not be written (the
    // operator was told).
    bool saveSettings();
    // FormActivate: the engine's activation steps and the tick on (once, when the window first shows).
    void FormActivate();
    // One period of the tick: the engine's tick unless one is running, then the display.
    void xronosTimer();
    // Shows the engine's state.
    void refresh();
    // Lets the xronos timer run (true) or stops it.
    void setTicking(bool on);
    bool ticking() const;

    // The key handler: true when the key was taken.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // The banner small (true) or large; the switch that swaps it.
    void DIS(bool small);
    void eClick();
    bool bannerLarge() const;

    // Exit: asks when the output plays; Stop playing; closes. False when the operator said No.
    bool Exit1Click();
    // A stop from outside (SIGTERM, SIGINT, SIGHUP): the same close as Exit's Yes, without the question.
    void closeOnStop();
    void thenend();
    // Settings (F2), help (F1), about: the dialogs, modal.
    void settingsClick();
    void helpClick();
    void aboutClick();
    // Sound-card changes applied at once: stop, reset, apply, tick on.
    void restartAudio();

    // Jingles: the producer whose list is on the buttons, a library row into slot n.
    void chooseProducer(qint32 id);
    qint32 producerId() const { return m_producerId; }
    void SetBUT(int slot);

    // The internet streams (not owned; nullptr: none): their settings are read from radio.ini and
    // applied, the Streaming dialog changes them, and their state shows beside the lights.
    void setStreaming(engine::Streaming* streaming);

    // The loudness of the air (not owned; nullptr: not shown), beside the lights.
    void setAirLoudness(const audio::AirLoudnessMeter* meter);

    // A line about the audio output (e.g. the null output without a sound server); empty hides it.
    void setOutputNote(const QString& text);
    // The editor's list ends above whatever line lies over it now (the fault line, the output note).
    void keepEditorLinesInSight();

    // A fault the operator must know of (the engine's onError): shown on the message line with its time
    // and kept in the error log; nothing stops. Any thread (from another one it is shown a moment later).
    void reportFault(const QString& text);
    // The settings file's values that were outside their control's range (one line each), said once.
    void settingsAdjusted(const QStringList& lines);

    // The program wizard (`WIZard`): its dialog, then the editor on the program of its last date.
    void WIZardClick();
    // Print Program (`SpeedButton2`): the editor's list into print.tmp, then the print dialog.
    void printProgram();

    LibraryPane& libraryPane() const { return *m_library; }
    EditorPane& editorPane() const { return *m_editor; }
    editor::ProgramModel& programModel() const { return *m_programModel; }
    Console& console() const { return *m_console; }
    JinglePanel& jinglePanel() const { return *m_jingles; }
    TForm1& settingsDialog() const { return *m_TForm1; }
    TForm3& timerDialog() const { return *m_TForm3; }
    TcardSET& cardDialog() const { return *m_cardSET; }
    extmix& liveDialog() const { return *m_extmix; }
    TstreamSET& streamingDialog() const { return *m_streamSET; }
    // The Status page dialog; the program sets its hooks to the page it serves.
    TwebSET& webDialog() const { return *m_webSET; }
    Tproducers& producersDialog() const { return *m_producers; }
    AboutBox& aboutBox() const { return *m_about; }
    OnlineHelp& onlineHelp() const { return *m_help; }
    MessageLine& messageLine() const { return *m_message; }
    TprintNOW& printDialog() const { return *m_TprintNOW; }
    ErrorLog& errorLog() const { return *m_errorLog; }

  signals:
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void buildBanner();
    void buildTitle();
    void createDialogs();
    void loadPictures();
    void connectConsole();
    void applyRelay();
    void applyStreaming();
    void showStreamStatus();
    bool confirmClose();
    void showFault(const QDateTime& at, const QString& text);
    void buildEditor();

    // What the program editor asks of the air: the tick paused around a rewrite (the list hidden, the
    // hourglass shown), today's day arrays reloaded, today's date.
    class EditorHost final : public editor::EditorHost {
      public:
        explicit EditorHost(Tmainform& w) : m_w(w) {}
        void SETenv(bool on) override;
        void reloadToday(DayKind kind) override;
        void waitingForLock() override;
        QDate today() const override;

      private:
        Tmainform& m_w;
        int m_paused = 0; // pauses inside pauses: the tick resumes when the outermost one ends
    };

    engine::Engine& m_engine;
    engine::Host& m_host;
    LibraryDatabase& m_db;
    Installation m_installation;
    LiveInput& m_live;
    Prompts& m_prompts;

    QTimer* m_xronos = nullptr;
    bool m_inTick = false;
    QWidget* m_keyTarget = nullptr; // the control a key press being handled was sent to
    bool m_activated = false;
    bool m_closing = false;
    bool m_unattended = false; // closing on a stop signal: no message waits for an answer

    QFrame* m_Panel1 = nullptr;
    QLabel* m_ima = nullptr;
    QPushButton* m_SBu = nullptr;
    SwitchPair m_dis;
    QFrame* m_panelL = nullptr; // the editor pane
    std::unique_ptr<EditorHost> m_editorHost;
    std::unique_ptr<editor::ProgramModel> m_programModel;
    EditorPane* m_editor = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_closingPanel = nullptr;
    MessageLine* m_message = nullptr;
    std::unique_ptr<ErrorLog> m_errorLog;
    QString m_iniFault; // why radio.ini could not be read at start (said once, not again by each reader)
    LibraryPane* m_library = nullptr;
    Console* m_console = nullptr;
    JinglePanel* m_jingles = nullptr;
    std::array<QPixmap, 3> m_pictures; // logo, commercials time, last commercial
    int m_shownBanner = -1;
    qint32 m_producerId = 0;

    TForm3* m_TForm3 = nullptr;
    Tproducers* m_producers = nullptr;
    AboutBox* m_about = nullptr;
    extmix* m_extmix = nullptr;
    TcardSET* m_cardSET = nullptr;
    TForm1* m_TForm1 = nullptr;
    OnlineHelp* m_help = nullptr;
    TprintNOW* m_TprintNOW = nullptr;
    TstreamSET* m_streamSET = nullptr;
    TwebSET* m_webSET = nullptr;
    engine::Streaming* m_streaming = nullptr;
    QLabel* m_streamStatus = nullptr;
    QLabel* m_streamReason = nullptr;
    const audio::AirLoudnessMeter* m_airMeter = nullptr;
    QLabel* m_airLoudness = nullptr;
    void showAirLoudness();
};

} // namespace veltra::playout
