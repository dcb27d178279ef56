// Tmainform: construction, the layout of its areas, the dialogs in their order, the tick and the display.
#include "playout/window/mainform.h"

#include "audio/serveroutput.h"
#include "common/errorlog.h"
#include "common/library.h"
#include "manual/helpwindow.h"
#include "playout/engine/engine.h"
#include "playout/window/editorpane.h"
#include "playout/window/extmix.h"
#include "playout/window/infodialogs.h"
#include "playout/window/jinglepanel.h"
#include "playout/window/librarypane.h"
#include "playout/window/messageline.h"
#include "playout/window/onair.h"
#include "playout/window/printdialog.h"
#include "playout/window/producers.h"
#include "playout/window/prompts.h"
#include "playout/window/settingsdialogs.h"
#include "playout/window/streamingdialog.h"
#include "playout/window/webdialog.h"
#include "playout/window/wizard.h"
#include "ui/frame.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace veltra::playout {

namespace {
// While a change waits for another program's hold of the schedule lock: the timers (the tick) and the
// painting go on; the operator's clicks and keys wait until the change is done.
void letTheAirGoOn() {
    // Timer and paint events are handled; mouse and key events are not dropped but wait for a
    // later pass of the event loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

// The order matters: the library pane exists before buildEditor gives it the editor's callbacks,
// buildEditor sets m_panelL before the output note is parented to it, and the event filter is
// installed only once the panes, console, jingle panel and message line exist, since it reaches
// only the children present then.
Tmainform::Tmainform(engine::Engine& engine, engine::Host& host, LibraryDatabase& library,
                     Installation installation, LiveInput& live, Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_engine(engine),
      m_host(host), m_db(library), m_installation(std::move(installation)), m_live(live), m_prompts(prompts) {
    setObjectName(QStringLiteral("mainform"));
    setWindowTitle(QStringLiteral("Sound Automation"));
    setFixedSize(800, 600);
    setFont(uiFont(11));

    buildBanner();
    buildTitle();
    m_library = new LibraryPane(m_db, m_prompts, this);
    m_library->setGeometry(4, 64, 389, 298);
    m_library->play = [this](const LibraryRow& row) {
        // The row's file, start, end and Aa go to the engine; refresh then shows the new state
        // without waiting for the next tick.
        m_engine.plClick(engine::LibraryTrack{row.Filename, row.Start, row.End, row.Aa});
        refresh();
    };
    m_library->picked = [this](const LibraryRow& row) {
        // Only the engine is told; nothing on screen changes, so no refresh follows.
        m_engine.libraryPicked(engine::LibraryTrack{row.Filename, row.Start, row.End, row.Aa});
    };
    buildEditor();
    // Parented to the editor pane, so the note is hidden with it while the banner is large.
    m_note = new QLabel(m_panelL);
    m_note->setObjectName(QStringLiteral("outputNote"));
    m_note->setGeometry(6, 318, 389, 34);
    m_note->setWordWrap(true);
    m_note->setStyleSheet(QStringLiteral("color: #ffd200; background: #600000; padding: 2px;"));
    m_note->hide();
    m_console = new Console(this);
    m_console->setGeometry(4, 364, 601, 233);
    connectConsole();
    // The internet streams' state, over the LED strip beside the lights (shown while streams are set up).
    m_streamStatus = new QLabel(this);
    m_streamStatus->setObjectName(QStringLiteral("streamStatus"));
    m_streamReason = new QLabel(this);
    m_streamReason->setObjectName(QStringLiteral("streamReason"));
    // Above and below the date, left of the lights.
    m_streamStatus->setGeometry(196, 537, 146, 14);
    m_streamReason->setGeometry(196, 576, 146, 14);
    for (QLabel* l : {m_streamStatus, m_streamReason}) {
        l->setFont(uiFont(10, true));
        l->hide();
    }
    // The loudness of the air, LUFS: momentary and short-term, right of the lights over the countdown's SEC.
    m_airLoudness = new QLabel(this);
    m_airLoudness->setObjectName(QStringLiteral("airLoudness"));
    m_airLoudness->setGeometry(531, 537, 64, 28);
    m_airLoudness->setFont(uiFont(8, true));
    m_airLoudness->setStyleSheet(QStringLiteral("color: #40ff40; background: black;"));
    m_airLoudness->setToolTip(QStringLiteral(
        "Loudness of the air, LUFS: M momentary (the last 0.4 s), S short-term (the last 3 s)"));
    m_airLoudness->hide();
    m_jingles = new JinglePanel(m_engine, this);
    m_jingles->setGeometry(608, 362, 189, 235);
    m_jingles->titleClick = [this](int slot) { SetBUT(slot); };
    m_jingles->producerChosen = [this](int index) {
        try {
            // The index counts the jingle lists in the order jingleLists returns them; an index
            // outside them chooses nothing, and a LibraryError is shown as a warning.
            const auto lists = m_db.jingleLists();
            if (index >= 0 && index < int(lists.size())) chooseProducer(lists[std::size_t(index)].id);
        } catch (const LibraryError& e) {
            m_prompts.warn(this, QString::fromStdString(e.what()));
        }
    };
    m_jingles->producersClick = [this] {
        // The dialog opens on the current producer; after it closes, whatever id it holds as
        // current is chosen, whether or not the operator confirmed.
        m_producers->reload(m_producerId);
        m_producers->exec();
        chooseProducer(m_producers->currentId());
    };
    // Raised over the widgets built after the banner, so the large banner covers them.
    m_Panel1->raise();

    m_closingPanel = new QLabel(QStringLiteral("Closing VELTRA ..."), this);
    m_closingPanel->setObjectName(QStringLiteral("Panel7"));
    m_closingPanel->setAlignment(Qt::AlignCenter);
    m_closingPanel->setFont(uiFont(24, true));
    m_closingPanel->setStyleSheet(
        QStringLiteral("background: #002050; color: white; border: 2px solid white;"));
    m_closingPanel->setGeometry(200, 250, 400, 100);
    m_closingPanel->hide();

    // Faults on the air: over the lower part of the editor pane, above the banner when it is large.
    m_errorLog = std::make_unique<ErrorLog>(m_installation.errorLogPath());
    m_message = new MessageLine(this);
    m_message->setGeometry(396, 312, 401, 50);
    connect(m_message, &MessageLine::shownChanged, this, &Tmainform::keepEditorLinesInSight);
    // The handler may run on another thread, which reportFault handles; the destructor clears it
    // because the lambda holds this.
    m_engine.onError = [this](const QString& text) { reportFault(text); };

    // The keys of the window and of its controls go to one handler.
    installEventFilter(this);
    // Each child present now gets the filter; widgets created later, such as the dialogs of
    // createDialogs, are not in this list.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    m_xronos = new QTimer(this);
    m_xronos->setObjectName(QStringLiteral("xronos"));
    // A 50 ms tick with precise timing; it is not started here but by setTicking.
    m_xronos->setInterval(50);
    m_xronos->setTimerType(Qt::PreciseTimer);
    connect(m_xronos, &QTimer::timeout, this, &Tmainform::xronosTimer);

    createDialogs();
    chooseProducer(0);
    refresh();
}

void Tmainform::buildEditor() {
    m_editorHost = std::make_unique<EditorHost>(*this);
    // The model works through the EditorHost, which pauses the air, reloads today's arrays and
    // reads today's date through this window's engine.
    m_programModel = std::make_unique<editor::ProgramModel>(m_installation, *m_editorHost);
    // The editor's lines show the whole titles and names of the library, read once per load.
    m_programModel->setLibraryRows([this](const std::vector<qint32>& keys) { return m_db.rowsOfKeys(keys); });
    m_programModel->setUndoSetting(m_engine.settings.UNDO);
    m_editor = new EditorPane(*m_programModel, m_prompts, this);
    m_editor->setGeometry(396, 4, 401, 358);
    m_editor->changed = [this] { refresh(); };
    m_editor->dateShown = [this](const QDate& d) { m_engine.setEditorDate(d); };
    // m_panelL is the pane DIS shows and hides beside the library; here it is the editor.
    m_panelL = m_editor;
    m_library->addTracks = [this](const std::vector<LibraryRow>& rows) { m_editor->addTracks(rows); };
    m_library->setWizard([this] { WIZardClick(); });
    m_editor->setPrint([this] { printProgram(); });
}

void Tmainform::WIZardClick() {
    // Collects what the wizard needs: the marked library rows at the moment of the click, the
    // editor's date and kind, the grid's ordering, the engine's random source and clock, and hooks
    // for undo, waiting and pausing, where paused true becomes SETenv(false) on the host's nesting
    // counter.
    Twiz::Context c;
    c.installation = &m_installation;
    c.library = &m_db;
    c.marked = m_library->markedRows();
    c.shownDate = m_programModel->date();
    c.shownKind = m_programModel->kind();
    c.keepUndoCopy = [this] { m_programModel->KeepUNDO(); };
    c.random = &m_engine.random();
    c.prompts = &m_prompts;
    c.gridOrder = m_library->order();
    c.now = [this] {
        const engine::LocalTime t = m_engine.now();
        return QDateTime(t.date, QTime::fromMSecsSinceStartOfDay(int(t.msOfDay)));
    };
    // The air goes on while the dialog, its questions and messages are open and while another program
    // holds the schedule lock; the tick waits only while a day file is being rewritten.
    c.pause = [this](bool paused) { m_editorHost->SETenv(!paused); };
    c.waitingForLock = [] { letTheAirGoOn(); };
    Twiz wizard(std::move(c), this);
    const std::optional<wizard::WizardOutcome> outcome = wizard.WIZardClick();
    // Without an outcome the editor and the engine are left as they were.
    if (!outcome) return;
    // The model reloads at the outcome's last date, or stays on its own date when that is invalid,
    // with the kind and random choice the wizard ended on; the engine then learns the date the
    // editor shows.
    m_programModel->afterOutsideChange(outcome->lastDate.isValid() ? outcome->lastDate : m_programModel->date(),
                                       wizard.chosenKind(), wizard.chosenRandom());
    m_engine.setEditorDate(m_programModel->date());
    m_editor->showModel();
    refresh();
}

void Tmainform::printProgram() {
    QStringList lines;
    print::WholeTexts whole; // the whole titles and names the editor shows
    // completeTexts runs first so the whole titles and names exist for the lines read below.
    m_programModel->completeTexts();
    for (const editor::EditorLine& l : m_programModel->lista()) {
        lines.append(l.text);
        // Every line is printed; only lines without total add their whole title and artist, keyed
        // by their number.
        if (!l.total) whole.insert(l.number, PlayTexts{l.wholeTitle, l.wholeArtist});
    }
    m_TprintNOW->PrintProgram(m_programModel->kind(), m_programModel->date(), lines, whole);
}

// Counts nested pauses so only the outermost pause and resume act. Example: two pauses take
// m_paused from 0 to 1 (wait cursor set, air paused) and from 1 to 2 (return); the first resume
// goes 2 to 1 and returns, the second 1 to 0 restores the cursor and resumes. A resume at 0 does
// nothing.
void Tmainform::EditorHost::SETenv(bool on) {
    if (!on) {
        if (m_paused++ > 0) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        if (m_paused == 0 || --m_paused > 0) return;
        QApplication::restoreOverrideCursor();
    }
    m_w.m_engine.SETenv(on);
    // The editor's list is hidden for the length of a pause and shown again after it.
    m_w.m_editor->setListShown(on);
}

void Tmainform::EditorHost::waitingForLock() {
    letTheAirGoOn();
}

void Tmainform::EditorHost::reloadToday(DayKind kind) {
    m_w.m_engine.reloadDayArrays(kind);
}

QDate Tmainform::EditorHost::today() const {
    return m_w.m_engine.now().date;
}

Tmainform::~Tmainform() {
    // The timer stops and the engine's error hook is cleared first, so neither a tick nor a late
    // fault calls into a window being destroyed.
    m_xronos->stop();
    m_engine.onError = nullptr;
}

void Tmainform::buildBanner() {
    m_Panel1 = new QFrame(this);
    m_Panel1->setObjectName(QStringLiteral("Panel1"));
    m_Panel1->setFrameShape(QFrame::Box);
    m_ima = new QLabel(m_Panel1);
    m_ima->setObjectName(QStringLiteral("ima"));
    m_ima->setScaledContents(true);
    // A flat transparent button over the banner picture: a click starts the commercials by hand.
    // DIS gives it and the picture the banner's full size.
    m_SBu = new QPushButton(m_Panel1);
    m_SBu->setObjectName(QStringLiteral("SBu"));
    m_SBu->setFlat(true);
    m_SBu->setFocusPolicy(Qt::NoFocus);
    m_SBu->setToolTip(QStringLiteral("Press to start the commercials (Space)"));
    m_SBu->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    connect(m_SBu, &QPushButton::clicked, this, [this] {
        m_engine.MANUALspot();
        refresh();
    });
}

void Tmainform::buildTitle() {
    auto* name = new QLabel(QStringLiteral("VELTRA"), this);
    name->setObjectName(QStringLiteral("Label3"));
    name->setGeometry(168, 4, 225, 30);
    name->setAlignment(Qt::AlignCenter);
    name->setFont(uiFont(24, true));
    name->setStyleSheet(QStringLiteral("color: #ffd200;"));
    // The pair's first button is shown while the banner is large; both buttons call eClick, which
    // reads which one is shown.
    m_dis = switchPair(this, "DISon", QStringLiteral("▣"), QStringLiteral("Minimize status banner"), "DISoff",
                       QStringLiteral("▢"), QStringLiteral("Maximize status banner"), QRect(170, 38, 34, 26));
    for (QToolButton* b : {m_dis.first, m_dis.second})
        connect(b, &QToolButton::clicked, this, &Tmainform::eClick);
    // The second button is shown at start, the state bannerLarge reports as a small banner.
    m_dis.show(false);
    connect(toolButton(this, "SpeedButton3", QStringLiteral("Set"), QStringLiteral("Settings F2"),
                       QRect(208, 38, 34, 26)),
            &QToolButton::clicked, this, &Tmainform::settingsClick);
    connect(toolButton(this, "SpeedButton4", QStringLiteral("?"), QStringLiteral("Help F1"),
                       QRect(246, 38, 34, 26)),
            &QToolButton::clicked, this, &Tmainform::helpClick);
    connect(toolButton(this, "SpeedButton5", QStringLiteral("i"), QStringLiteral("About VELTRA"),
                       QRect(284, 38, 34, 26)),
            &QToolButton::clicked, this, &Tmainform::aboutClick);
    connect(toolButton(this, "ba", QStringLiteral("_"), QStringLiteral("Minimize VELTRA"),
                       QRect(322, 38, 34, 26)),
            &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(toolButton(this, "Exit1", QStringLiteral("X"), QStringLiteral("Exit"), QRect(360, 38, 34, 26)),
            &QToolButton::clicked, this, &Tmainform::Exit1Click);
}

void Tmainform::connectConsole() {
    Console& c = *m_console;
    // act wraps an engine call with a refresh afterwards so the console shows its effect at once.
    const auto act = [this](auto f) {
        return [this, f] {
            f();
            refresh();
        };
    };
    // Row clicks pass the row index straight to the engine.
    c.MBClick = [this](int row) {
        m_engine.MBClick(row);
        refresh();
    };
    c.SBClick = [this](int row) {
        m_engine.SBClick(row);
        refresh();
    };
    c.SpeedButton7Click = act([this] { m_engine.SpeedButton7Click(); });
    c.MoffClick = act([this] { m_engine.MoffClick(); });
    c.sonClick = act([this] { m_engine.sonClick(); });
    c.AUTOplayClick = act([this] { m_engine.AUTOplayClick(); });
    c.l2Click = [this] {
        const engine::LocalTime now = m_engine.now();
        // Only the editor's zone changes, so no refresh follows.
        m_editor->setZoneFromClock(now.hour(), now.minute());
    };
    c.todayClick = [this] {
        m_editor->todayClick(m_engine.now().date);
        refresh();
    };
    c.Panel17Click = [this] { m_editor->MusicPROClick(2); };
    c.Panel18Click = [this] { m_editor->MusicPROClick(3); };
}

// The dialogs in their order; the Settings dialog's creation reads radio.ini.
void Tmainform::createDialogs() {
    // TForm1 is given the timer, sound card, live input, streaming and web dialogs, so each of
    // them is created before it.
    m_TForm3 = new TForm3(m_engine.settings, this);
    m_producers = new Tproducers(m_db, m_prompts, this);
    m_producers->currentChanged = [this](qint32 id) { chooseProducer(id); };
    m_about = new AboutBox(SystemFacts::read(), this);
    m_extmix = new extmix(m_engine.settings, m_live, this);
    // Any close of the live input dialog, accepted or not, applies the relay.
    connect(m_extmix, &QDialog::finished, this, [this] { applyRelay(); });
    m_cardSET = new TcardSET(m_engine.settings, m_engine.gen().defaultDeviceName(),
                             m_engine.gen().deviceNames(), this);
    // For the values the output plays with now, the sound server's own figure (what it holds of the stream
    // and its output's latency), else what the device granted; for other values, what they ask for.
    m_cardSET->delayOf = [this](int bytes, int buffers) {
        // When the output is not playing, or the asked bytes and buffers give another latency than
        // the ones playing, the asked latency is returned; otherwise the server's figure if
        // positive, then the backend's granted latency if positive, then the asked one.
        audio::WaveOutput& gen = m_engine.gen();
        const double asked = audio::WaveOutput::askedLatency(bytes, buffers);
        if (gen.state() != audio::OutputState::Playing ||
            audio::WaveOutput::askedLatency(gen.bufferSize(), gen.numBuffers()) != asked)
            return asked;
        const double server = audio::serverStreamLatency(300);
        if (server > 0) return server;
        const double granted = gen.backend().latencySeconds();
        return granted > 0 ? granted : asked;
    };
    m_streamSET = new TstreamSET(m_installation.iniPath(), m_installation.folder(), m_prompts, this);
    m_streamSET->applied = [this](const audio::StreamingSettings&) { applyStreaming(); };
    m_webSET = new TwebSET(m_installation.iniPath(), m_installation.folder(), m_prompts, this);
    m_TForm1 = new TForm1(m_engine.settings, {m_TForm3, m_cardSET, m_extmix, m_streamSET, m_webSET}, m_prompts,
                          this);
    m_TForm1->restartAudio = [this] { restartAudio(); };
    m_TForm1->picturesChanged = [this] { loadPictures(); };
    INIfile();
    // The logo is passed as a lambda reading the current settings rather than as a fixed path.
    m_TprintNOW = new TprintNOW(m_installation, [this] { return m_engine.settings.logo; }, nullptr, this);
    m_help = new OnlineHelp(this);
    // F1 in a dialog: its page of the manual.
    const std::pair<QWidget*, const char*> pages[] = {
        {m_TForm1, "settings.html"},  {m_TForm3, "timer.html"},        {m_cardSET, "soundcard.html"},
        {m_extmix, "liveinput.html"}, {m_producers, "producers.html"}, {m_about, "about.html"},
        {m_streamSET, "streaming.html"}, {m_webSET, "web.html"},
        {m_help, "index.html"}};
    for (const auto& [dialog, page] : pages)
        manual::setHelpPage(dialog, QString::fromLatin1(page));
}

void Tmainform::loadPictures() {
    const engine::PlayoutSettings& s = m_engine.settings;
    const QString paths[3] = {s.logo, s.spotTime, s.lastSpot};
    // Tags 0 to 2 are the logo, the spot-time and the last-spot pictures, in the order refresh
    // indexes m_pictures by the banner number.
    for (int tag = 0; tag < 3; ++tag)
        m_pictures[std::size_t(tag)] = bannerPicture(tag, paths[tag]);
    // -1 matches no banner, so the next refresh sets the new picture even when the banner number
    // is unchanged.
    m_shownBanner = -1;
    refresh();
}

void Tmainform::setTicking(bool on) {
    if (on)
        m_xronos->start();
    else
        m_xronos->stop();
}

bool Tmainform::ticking() const {
    return m_xronos->isActive();
}

void Tmainform::xronosTimer() {
    // The guard is cleared after the engine's tick; a call arriving inside a tick returns without
    // a refresh.
    if (m_inTick) return; // a wait inside the tick handles events: no tick runs within a tick
    m_inTick = true;
    m_engine.xronosTimer();
    m_inTick = false;
    refresh();
}

void Tmainform::refresh() {
    const engine::LocalTime now = m_engine.now();
    ConsoleState s;
    s.MB = m_engine.music().MB;
    s.SB = m_engine.spots().SB;
    // An index beyond the list becomes -1: with 3 music rows, a selection of 5 shows no row
    // selected.
    s.MBselected = m_engine.MBselected() < s.MB.size() ? m_engine.MBselected() : -1;
    s.SBselected = m_engine.SBselected() < s.SB.size() ? m_engine.SBselected() : -1;
    s.mark = m_engine.mark();
    s.Moff = m_engine.settings.Moff;
    s.MANUALplay = m_engine.settings.MANUALplay;
    s.soff = m_engine.settings.soff;
    s.hour = now.hour();
    s.minute = now.minute();
    s.second = now.second();
    s.colon = m_engine.colonVisible();
    s.today = m_engine.todayText();
    s.led = m_engine.led();
    s.rled = m_engine.rled();
    s.yled = m_engine.yled();
    s.mm1 = m_engine.countdownMinutes();
    s.SS1 = m_engine.countdownSeconds();
    m_console->display(s);
    m_library->setMarked(m_engine.mark() == engine::kMarkLibrary);
    m_editor->setMarked(m_engine.mark() == engine::kMarkEditor);
    // Keeps the model's undo setting in step with Settings, writing it only when it differs.
    if (m_programModel->undoSetting() != m_engine.settings.UNDO) m_programModel->setUndoSetting(m_engine.settings.UNDO);
    m_jingles->refresh();
    const int banner = int(m_engine.spots().banner);
    // The picture is swapped only when the banner number changes; the clamp keeps any number
    // within the three pictures.
    if (banner != m_shownBanner) {
        m_shownBanner = banner;
        m_ima->setPixmap(m_pictures[std::size_t(std::clamp(banner, 0, 2))]);
    }
    m_SBu->setEnabled(m_engine.spots().SBuEnabled);
    showStreamStatus();
    showAirLoudness();
}

// small gives a 154 by 53 banner in the top-left corner with the editor and library visible; large
// gives a 793 by 273 banner over the panes, which are hidden.
void Tmainform::DIS(bool small) {
    if (small) {
        m_Panel1->setGeometry(8, 8, 154, 53);
        m_panelL->show();
        m_library->show();
    } else {
        m_Panel1->setGeometry(4, 80, 793, 273);
        m_panelL->hide();
        m_library->hide();
    }
    // The picture and the click button always cover the whole banner.
    m_ima->setGeometry(0, 0, m_Panel1->width(), m_Panel1->height());
    m_SBu->setGeometry(0, 0, m_Panel1->width(), m_Panel1->height());
    m_Panel1->raise();
    m_message->raise(); // a fault stays in sight over the large banner
}

void Tmainform::eClick() {
    // large is true while the first button is shown; DIS(large) then makes the banner small, the
    // other button is shown and settings.maximized records the new state, true only after the
    // banner grows.
    const bool large = m_dis.firstShown();
    DIS(large);
    m_dis.show(!large);
    m_engine.settings.maximized = !large;
}

bool Tmainform::bannerLarge() const {
    return m_dis.firstShown();
}

void Tmainform::setOutputNote(const QString& text) {
    m_note->setText(text);
    // An empty text hides the note; the editor's lines are then kept in sight with its new
    // visibility.
    m_note->setVisible(!text.isEmpty());
    keepEditorLinesInSight();
}

void Tmainform::reportFault(const QString& text) {
    // From another thread the fault is logged at once with the wall-clock time and the message
    // line is updated later on the window's thread through a queued call; on the window's thread
    // the engine's clock gives the time.
    if (QThread::currentThread() != thread()) {
        const QDateTime at = QDateTime::currentDateTime();
        m_errorLog->append(at, text);
        QMetaObject::invokeMethod(
            this, [this, at, text] { m_message->report(at, text); }, Qt::QueuedConnection);
        return;
    }
    showFault(m_engine.now().toDateTime(), text);
}

void Tmainform::showFault(const QDateTime& at, const QString& text) {
    m_errorLog->append(at, text);
    m_message->report(at, text);
}

void Tmainform::settingsAdjusted(const QStringList& lines) {
    if (lines.isEmpty()) return;
    // One line gives "a setting outside its range was brought into range: …"; three give "3
    // settings outside their range were brought into range:" followed by the lines joined with
    // semicolons.
    reportFault(QStringLiteral("radio.ini: %1 brought into range: %2")
                    .arg(lines.size() == 1
                             ? QStringLiteral("a setting outside its range was")
                             : QStringLiteral("%1 settings outside their range were").arg(lines.size()),
                         lines.join(QStringLiteral("; "))));
}

void Tmainform::paintEvent(QPaintEvent*) {
    // The window's background is a gradient between two blues, drawn on every paint.
    ui::paintGradient(this, QColor(0, 32, 96), QColor(0, 96, 140));
}

} // namespace veltra::playout
