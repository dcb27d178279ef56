// Tmainform: the settings file at start and close, activation, the key handler, the close sequence, the
// dialogs and the jingle lists.
#include "audio/airloudness.h"
#include "audio/streamconfig.h"
#include "common/errorlog.h"
#include "common/ini.h"
#include "common/library.h"
#include "playout/engine/engine.h"
#include "playout/engine/streaming.h"
#include "playout/window/editorpane.h"
#include "playout/window/extmix.h"
#include "playout/window/infodialogs.h"
#include "playout/window/jinglepanel.h"
#include "playout/window/librarypane.h"
#include "playout/window/mainform.h"
#include "playout/window/messageline.h"
#include "playout/window/onair.h"
#include "playout/window/producers.h"
#include "playout/window/prompts.h"
#include "playout/window/settingsdialogs.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace veltra::playout {

void Tmainform::INIfile() {
    QStringList adjusted;
    try {
        m_engine.settings = engine::readPlayoutSettings(IniFile(m_installation.iniPath()),
                                                        m_installation.folder(), &adjusted);
    } catch (const IniError& e) {
        // An unreadable file: the defaults run the station at once; the operator is told on the message
        // line (and errors.log), never by a box that holds the start until someone clicks it.
        m_iniFault = QString::fromStdString(e.what());
        reportFault(m_iniFault);
        m_engine.settings = engine::PlayoutSettings{};
        m_engine.settings.logo = m_installation.path(QStringLiteral("images/kvr.bmp"));
        m_engine.settings.spotTime = m_installation.path(QStringLiteral("images/spottime.bmp"));
        m_engine.settings.lastSpot = m_installation.path(QStringLiteral("images/lastspot.bmp"));
    }
    const engine::PlayoutSettings& s = m_engine.settings;
    m_dis.show(s.maximized);
    DIS(!s.maximized);
    m_engine.setBUFFS();
    loadPictures();
    m_jingles->loadSettings();
    applyRelay();
    settingsAdjusted(adjusted);
    // The tracks that dead-air protection plays when the music now playing has none that will play.
    if (!s.fallbackKind.isEmpty()) {
        try {
            m_engine.setFallbackTracks(m_db.rowsOfKind(s.fallbackKind));
        } catch (const LibraryError& e) {
            m_errorLog->append(m_engine.now().toDateTime(), QString::fromStdString(e.what()));
        }
    }
}

bool Tmainform::saveSettings() {
    m_engine.fadei();
    m_engine.settings.jinglesTab = m_jingles->autoPageShown();
    m_engine.settings.maximized = bannerLarge();
    try {
        IniFile ini(m_installation.iniPath());
        engine::writePlayoutSettings(ini, m_engine.settings, cpuVendor());
    } catch (const IniError& e) {
        // Closed by a stop signal (the system shutting down) nobody is there to answer a message: the
        // errors log keeps it, and the close goes on to write the play log.
        const QString text = QString::fromStdString(e.what());
        m_errorLog->append(m_engine.now().toDateTime(), text);
        if (!m_unattended) m_prompts.warn(this, text);
        return false;
    }
    return true;
}

void Tmainform::FormActivate() {
    if (m_activated) return; // closing a dialog hands the focus back without a new activation
    m_activated = true;
    m_engine.FormActivate();
    // the editor shows today's commercials program
    const engine::LocalTime now = m_engine.now();
    m_programModel->setDate(now.date);
    m_programModel->LOADlista();
    m_editor->showModel();
    m_editor->openAtZoneOnAir(now.hour(), now.minute());
    setTicking(true);
    refresh();
}

void Tmainform::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &Tmainform::FormActivate);
}

bool Tmainform::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) {
        m_engine.keypadJingle(key - Qt::Key_0);
    } else if (keypad && (key == Qt::Key_Period || key == Qt::Key_Comma)) {
        m_engine.STOPcdClick();
    } else if (keypad && key == Qt::Key_Plus) {
        m_engine.setPitch(m_engine.pitch() + 1);
    } else if (keypad && key == Qt::Key_Minus) {
        m_engine.setPitch(m_engine.pitch() - 1);
    } else if (keypad && key == Qt::Key_Asterisk) {
        m_engine.setPitch(0);
    } else if (key == Qt::Key_Space) {
        m_engine.MANUALspot();
    } else if (key == Qt::Key_F1) {
        helpClick();
    } else if (key == Qt::Key_F2) {
        settingsClick();
    } else if (key == Qt::Key_F4) {
        m_library->plClick();
    } else if (key == Qt::Key_F6) {
        m_engine.SpeedButton7Click();
    } else if (key == Qt::Key_F7) {
        // a shortcut without an action
    } else if (key == Qt::Key_F8) {
        m_engine.MoffClick();
    } else if (key == Qt::Key_F11) {
        m_engine.AUTOplayClick();
    } else if (key == Qt::Key_F12) {
        m_engine.sonClick();
    } else if (key == Qt::Key_Insert && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier))) {
        m_library->ADDtrackClick();
    } else if (!m_editor->editorKey(key, modifiers, m_keyTarget ? m_keyTarget : QApplication::focusWidget())) {
        // Del, Ctrl+Del, Shift+Del, Ctrl+Z, Ctrl+C, Ctrl+V belong to the program editor, except in a field
        // that is typed in, where they keep their meaning
        return false;
    }
    refresh();
    return true;
}

namespace {

// A field the operator types in: it takes the character of a key as well (a space or a digit in the
// search field).
bool takesCharacter(QWidget* widget, const QKeyEvent& key) {
    if (key.text().isEmpty() || key.key() == Qt::Key_F1) return false;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return !edit->isReadOnly();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    return false;
}

} // namespace

bool Tmainform::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || watched == this) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    m_keyTarget = widget;
    const bool taken = FormKeyDown(key->key(), key->modifiers());
    m_keyTarget = nullptr;
    if (!taken) return false;
    // One press, one action: the press goes no further. A control that leaves a key alone hands it on to
    // its parent, whose filter would run the handler again (a read-only jingle title, a slider), so the
    // press ends here; a field that is typed in gets its character straight from here.
    if (takesCharacter(widget, *key)) static_cast<QObject*>(widget)->event(event);
    return true;
}

void Tmainform::keyPressEvent(QKeyEvent* event) {
    if (!FormKeyDown(event->key(), event->modifiers())) QWidget::keyPressEvent(event);
}

// ---- close ----

bool Tmainform::confirmClose() {
    if (m_engine.gen().state() != audio::OutputState::Playing) return true;
    if (!m_prompts.confirm(this, QStringLiteral("Closing VELTRA, program will stopped. Are you sure?")))
        return false;
    m_closingPanel->show();
    m_closingPanel->raise();
    m_closingPanel->repaint();
    thenend();
    return true;
}

bool Tmainform::Exit1Click() {
    if (!confirmClose()) return false;
    m_closing = true;
    close();
    return true;
}

void Tmainform::keepEditorLinesInSight() {
    int bottom = m_editor->height();
    if (!m_message->isHidden()) bottom = std::min(bottom, m_message->y() - m_editor->y());
    if (!m_note->isHidden()) bottom = std::min(bottom, m_note->mapTo(this, QPoint(0, 0)).y() - m_editor->y());
    m_editor->setListBottom(bottom);
}

void Tmainform::closeOnStop() {
    if (m_closing) return; // a second signal while the sequence runs changes nothing
    m_closing = true;
    m_unattended = true;
    if (m_engine.gen().state() == audio::OutputState::Playing) {
        m_closingPanel->show();
        m_closingPanel->raise();
        m_closingPanel->repaint();
        thenend();
    }
    close();
}

void Tmainform::thenend() {
    m_host.busy(true);
    setTicking(false);
    const engine::PlayoutSettings& s = m_engine.settings;
    m_engine.FADEbyNEED(false);
    // The queued audio drains at the rate measured last second; without a rate only the fade is waited for.
    const qint64 rate = m_engine.bytesPerSecond();
    const qint64 drain = rate > 0 ? qint64(s.BUFsize) * s.BUFnum * 1000 / rate : 0;
    m_host.wait(drain + qint64(s.FDelSeconds()) * 1000);
    m_host.busy(false);
}

void Tmainform::closeEvent(QCloseEvent* event) {
    // Closed by other means than Exit (the desktop's close): the same question while on the air.
    if (!m_closing && !confirmClose()) {
        event->ignore();
        return;
    }
    m_closing = true;
    setTicking(false);
    saveSettings();
    event->accept();
    emit closed();
}

// ---- dialogs ----

void Tmainform::settingsClick() {
    m_TForm1->exec();
    refresh();
}

void Tmainform::helpClick() {
    m_help->exec();
}

void Tmainform::aboutClick() {
    m_about->exec();
}

void Tmainform::restartAudio() {
    thenend();
    m_engine.resetMIX();
    m_engine.setBUFFS();
    setTicking(true);
}

void Tmainform::applyRelay() {
    m_live.applyRelay(m_engine.settings.mute, m_engine.settings.mixtype);
    if (m_streaming) m_streaming->setLiveSource(m_live.relaySource());
}

// ---- the internet streams ----

void Tmainform::setStreaming(engine::Streaming* streaming) {
    m_streaming = streaming;
    if (m_streaming) {
        m_streaming->setLiveSource(m_live.relaySource());
        applyStreaming();
    }
    showStreamStatus();
}

void Tmainform::applyStreaming() {
    if (!m_streaming) return;
    QStringList adjusted;
    audio::StreamingSettings settings;
    try {
        settings = audio::readStreamingSettings(IniFile(m_installation.iniPath()), &adjusted);
    } catch (const IniError& e) {
        if (const QString why = QString::fromStdString(e.what()); why != m_iniFault) reportFault(why);
        return;
    }
    settingsAdjusted(adjusted);
    if (const QString problem = m_streaming->apply(settings); !problem.isEmpty()) reportFault(problem);
    showStreamStatus();
}

void Tmainform::setAirLoudness(const audio::AirLoudnessMeter* meter) {
    m_airMeter = meter;
    showAirLoudness();
}

void Tmainform::showAirLoudness() {
    if (!m_airMeter) {
        m_airLoudness->hide();
        return;
    }
    const auto figure = [](std::optional<double> v) {
        return v ? QString::number(*v, 'f', 1) : QStringLiteral("--");
    };
    const QString text =
        QStringLiteral("M %1\nS %2").arg(figure(m_airMeter->momentary()), figure(m_airMeter->shortTerm()));
    if (m_airLoudness->text() != text) m_airLoudness->setText(text);
    m_airLoudness->show();
    m_airLoudness->raise();
}

void Tmainform::showStreamStatus() {
    if (m_streaming) {
        // A stream lost, or back for good: said once on the message line and in errors.log.
        const auto steady = std::chrono::steady_clock::now().time_since_epoch();
        for (const QString& line :
             m_streaming->takeChanges(std::chrono::duration_cast<std::chrono::milliseconds>(steady).count()))
            reportFault(line);
    }
    const engine::Streaming::Brief brief = m_streaming ? m_streaming->brief() : engine::Streaming::Brief{};
    if (brief.state.isEmpty()) {
        m_streamStatus->hide();
        m_streamReason->hide();
        return;
    }
    const char* colour = brief.look == engine::Streaming::Brief::Good     ? "#40ff40"
                         : brief.look == engine::Streaming::Brief::Trying ? "#ffd200"
                                                                          : "silver";
    const QString style = QStringLiteral("color: %1; background: black;").arg(QLatin1String(colour));
    const QString full = m_streaming->statusLine();
    for (QLabel* l : {m_streamStatus, m_streamReason}) {
        if (l->styleSheet() != style) l->setStyleSheet(style);
        if (l->toolTip() != full) l->setToolTip(full); // the whole reason of every stream
    }
    if (m_streamStatus->text() != brief.state) m_streamStatus->setText(brief.state);
    if (m_streamReason->text() != brief.reason) m_streamReason->setText(brief.reason);
    m_streamStatus->show();
    m_streamStatus->raise();
    m_streamReason->setVisible(!brief.reason.isEmpty());
    m_streamReason->raise();
}

// ---- jingles ----

void Tmainform::chooseProducer(qint32 id) {
    std::vector<JingleList> lists;
    try {
        lists = m_db.jingleLists();
    } catch (const LibraryError& e) {
        m_prompts.warn(this, QString::fromStdString(e.what()));
    }
    int index = -1;
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (lists[i].id == id) index = int(i);
    if (index < 0 && !lists.empty()) index = 0; // no such list (any more): the first one
    m_producerId = index >= 0 ? lists[std::size_t(index)].id : 0;
    QStringList titles;
    for (const JingleList& l : lists)
        titles.append(l.Titlos);
    m_jingles->setProducers(titles, index);
    engine::JingleList buttons;
    std::array<QString, 10> shown;
    if (index >= 0) {
        const JingleList& l = lists[std::size_t(index)];
        for (std::size_t n = 0; n < buttons.size(); ++n) {
            const JingleLookup& j = l.lookup[n];
            buttons[n] = {l.K[n], j.title, j.startpos, j.endpos, j.filename};
            shown[n] = j.title;
        }
    }
    m_engine.setJingleList(buttons);
    m_jingles->setTitles(shown);
    refresh();
}

void Tmainform::SetBUT(int slot) {
    const auto row = m_library->currentRow();
    if (!row || row->Filename.isEmpty()) return;
    const QString message = m_engine.jingleLengthMessage(row->Start, row->End);
    if (!message.isEmpty()) {
        m_prompts.inform(this, message);
        return;
    }
    if (m_producerId == 0) {
        m_prompts.inform(
            this,
            QStringLiteral("There is no producer's jingle list yet: add one in Producer's Jingle Lists."));
        return;
    }
    try {
        m_db.setJingleKey(m_producerId, slot, row->Aa);
    } catch (const LibraryError& e) {
        m_prompts.warn(this, QString::fromStdString(e.what()));
        return;
    }
    chooseProducer(m_producerId);
}

} // namespace veltra::playout
