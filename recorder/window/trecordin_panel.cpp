// The record panel and the audio panel of TRecordin: the current track's fields, and the counters,
// displays and buttons whose state `ButtonCondition` decides.
#include "common/library.h"
#include "recorder/core/messages.h"
#include "recorder/window/librarygrid.h"
#include "recorder/window/recprompts.h"
#include "recorder/window/trecordin.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

namespace veltra::rec {

namespace {

// One row of the record panel: the database field name, which also becomes the editor's object
// name and its key in m_fields, the label text and the tooltip. kPanel lists them from the top, 26
// pixels apart.
struct PanelField {
    const char* field;
    const char* label;
    const char* hint;
};
// The record panel from the top; Kind is a chooser, Length is shown only.
const PanelField kPanel[] = {
    {"Title", "Title", "Audio track's title (required)"},
    {"Artist", "Artist/Customer", "Artist or Customer's name if audio file is a commercial"},
    {"Kind", "Kind", "Choose audio track's kind (required)"},
    {"Year", "Year", "Audio track recorded ... (required)"},
    {"Bits", "Beats", "Number of beats per minute"},
    {"Diskos", "CD title", "Title of the CD the audio track comes from"},
    {"Stixoyrgos", "Songwriter/trans.", "Songwriter or translator"},
    {"Synueths", "Composer/arr.", "Composer or arranger"},
    {"length", "Length", "Length of the audio track between its start and end"},
};

// A zero shows as an empty field, so an unset Year or Beats stays blank. Other values use up to 15
// significant digits, so 1999 shows as "1999" and 120.5 as "120.5".
QString numberText(double v) {
    return v == 0 ? QString() : QString::number(v, 'g', 15);
}

// Only these fields count typed keys through keyTyped and post on Enter through fieldEnter.
bool keyTypingField(const QString& field) {
    return field == QLatin1String("Title") || field == QLatin1String("Kind") ||
           field == QLatin1String("Year");
}

// The border rule is scoped to this frame's object name because QLabel derives from QFrame; an
// unscoped QFrame rule would put a border around every label in the panel.
QFrame* panelFrame(QWidget* parent, const char* name, const QRect& geometry) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(geometry);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(0,0,0,70); border: 1px solid #4a6490; "
                                    "border-radius: 4px; } QLabel { color: white; background: transparent; }")
                         .arg(QString::fromLatin1(name)));
    return f;
}

} // namespace

// With nine rows from y=8, the loop leaves y at 8+9*26=242, so New and Delete sit at y=246 and end
// at 272, inside the 290-pixel panel.
void TRecordin::buildRecordPanel() {
    QFrame* panel = panelFrame(this, "recordPanel", QRect(500, 56, 290, 290));
    int y = 8;
    for (const PanelField& p : kPanel) {
        const QString field = QString::fromLatin1(p.field);
        auto* label = new QLabel(QString::fromLatin1(p.label), panel);
        label->setGeometry(8, y, 112, 22);
        if (field == QLatin1String("Kind")) {
            m_kind = new QComboBox(panel);
            m_kind->setObjectName(QStringLiteral("Kind"));
            m_kind->setToolTip(QString::fromLatin1(p.hint));
            m_kind->setGeometry(120, y, 162, 22);
            m_kind->installEventFilter(this);
            // A choice from the list is stored with typed=false (no length check, no keyTyped) and
            // posted at once through fieldEnter. Changes made while m_showing is set are skipped.
            connect(m_kind, &QComboBox::activated, this, [this](int i) {
                if (m_showing) return;
                fieldEdited(QStringLiteral("Kind"), m_kind->itemText(i), false);
                fieldEnter();
            });
        } else {
            auto* edit = new QLineEdit(panel);
            edit->setObjectName(field);
            edit->setToolTip(QString::fromLatin1(p.hint));
            edit->setGeometry(120, y, 162, 22);
            // Length can't be edited or focused and gets no event filter, but it is still put in
            // m_fields so showCurrentRow fills it.
            if (field == QLatin1String("length")) {
                edit->setReadOnly(true);
                edit->setFocusPolicy(Qt::NoFocus);
                edit->setStyleSheet(QStringLiteral("background: #c8ccd4;"));
            } else {
                edit->installEventFilter(this);
                // `textEdited` fires only for the operator's typing, not for setText, so filling
                // the panel never counts as an edit.
                connect(edit, &QLineEdit::textEdited, this,
                        [this, field](const QString& text) { fieldEdited(field, text, true); });
                if (keyTypingField(field))
                    connect(edit, &QLineEdit::returnPressed, this, &TRecordin::fieldEnter);
            }
            m_fields.insert(field, edit);
        }
        y += 26;
    }
    // Holds the current row's file name for fieldText, refreshDisplay and the REC text in
    // setRecording.
    m_filename = new QLineEdit(panel); // the hidden field editor of Filename
    m_filename->setObjectName(QStringLiteral("Filename"));
    m_filename->hide();

    auto* syn = button(panel, "syn", QStringLiteral("New"), QStringLiteral("New audio track Ins"),
                       QRect(120, y + 4, 78, 26));
    auto* plhn = button(panel, "plhn", QStringLiteral("Delete"), QStringLiteral("Delete audio track Del"),
                        QRect(204, y + 4, 78, 26));
    connect(syn, &QToolButton::clicked, this, &TRecordin::synClick);
    connect(plhn, &QToolButton::clicked, this, &TRecordin::plhnClick);
}

void TRecordin::buildAudioPanel() {
    QFrame* panel = panelFrame(this, "audioPanel", QRect(500, 352, 290, 238));
    m_counter = new QLabel(QStringLiteral("00:00.0"), panel);
    m_counter->setObjectName(QStringLiteral("counter"));
    m_counter->setToolTip(QStringLiteral("Minutes, seconds and tenths (MM, SS, MS)"));
    m_counter->setGeometry(8, 6, 130, 34);
    m_counter->setAlignment(Qt::AlignCenter);
    QFont led(QStringLiteral("DejaVu Sans Mono"));
    led.setPixelSize(26);
    led.setBold(true);
    m_counter->setFont(led);
    m_counter->setStyleSheet(QStringLiteral("color: #ffd200; background: black; border: 1px solid #555;"));
    m_hz = new QLabel(QStringLiteral("0 Hz"), panel);
    m_hz->setObjectName(QStringLiteral("Shz"));
    m_hz->setGeometry(146, 6, 70, 16);
    m_stereo = new QLabel(QString(), panel);
    m_stereo->setObjectName(QStringLiteral("stereoLamp"));
    m_stereo->setGeometry(146, 24, 70, 16);
    m_display = new QLabel(QString(), panel);
    m_display->setObjectName(QStringLiteral("endeijh"));
    m_display->setGeometry(8, 44, 208, 20);
    m_display->setStyleSheet(QStringLiteral("color: #7dff7d; background: black; padding-left: 3px;"));
    // Each 250 ms tick rotates the text by one character. For example, "ABC" becomes the ring "ABC
    // " of 8 characters; at step 1 it shows "BC     A", and step 8 wraps back to 0.
    m_scroll = new QTimer(this);
    m_scroll->setInterval(250);
    connect(m_scroll, &QTimer::timeout, this, [this] {
        // The text runs from right to left, one character a step, with a gap before it comes round.
        const QString ring = m_displayText + QStringLiteral("     ");
        m_scrollAt = (m_scrollAt + 1) % int(ring.size());
        m_display->setText(ring.mid(m_scrollAt) + ring.left(m_scrollAt));
    });
    // Both buttons share one spot and exactly one of them is visible. refreshDisplay shows the
    // file name while "File" is visible and the format while it is hidden; at start "File" is
    // hidden.
    m_showFILE =
        button(panel, "showFILE", QStringLiteral("File"),
               QStringLiteral("View audio track's file name (under the counter)"), QRect(222, 44, 60, 20));
    m_showPCM = button(panel, "showPCM", QStringLiteral("Format"),
                       QStringLiteral("View audio track's compression type (under the counter)"),
                       QRect(222, 44, 60, 20));
    m_showFILE->hide();
    connect(m_showFILE, &QToolButton::clicked, this, &TRecordin::showFileClick);
    connect(m_showPCM, &QToolButton::clicked, this, &TRecordin::showFileClick);

    // The position bar: dark, 212 pixels wide from 7, with the yellow start and the green end marker.
    auto* barArea = new QWidget(panel);
    // The markers and the progress bar are children of barArea, so their x is in barArea's frame,
    // while the bar itself starts 7 pixels in. showWaveform subtracts that 7 to draw the proposed
    // ticks in the bar's own frame.
    barArea->setObjectName(QStringLiteral("positionArea"));
    barArea->setGeometry(4, 68, 226, 18);
    m_bar = new QWidget(barArea);
    m_bar->setObjectName(QStringLiteral("positionBar"));
    m_bar->setGeometry(7, 3, 212, 12);
    m_bar->setStyleSheet(QStringLiteral("background: #202020;"));
    m_bar->setToolTip(QStringLiteral("Click to play from that position"));
    m_startMarker = new QWidget(barArea);
    m_startMarker->setStyleSheet(QStringLiteral("background: #ffe000;"));
    m_endMarker = new QWidget(barArea);
    m_endMarker->setStyleSheet(QStringLiteral("background: #20d040;"));
    m_wave = new QLabel(m_bar);
    m_wave->setObjectName(QStringLiteral("waveform"));
    m_wave->setGeometry(0, 0, 212, 12);
    // The waveform lets clicks through so they reach m_bar and its event filter.
    m_wave->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progress = new QWidget(barArea);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setStyleSheet(QStringLiteral("background: #e02020;"));
    m_progress->hide();
    // The progress bar covers part of the dark bar, so a click on either one must reach
    // eventFilter.
    m_bar->installEventFilter(this);
    m_progress->installEventFilter(this);
    // The bar is disabled together with the buttons, and eventFilter ignores a release while it is
    // disabled.
    m_audioButtons << m_bar;
    auto* autoCue =
        button(panel, "autoCue", QStringLiteral("Auto"),
               QStringLiteral("Set start and end where the sound begins and ends (the white ticks)"),
               QRect(232, 66, 50, 22));
    connect(autoCue, &QToolButton::clicked, this, [this] {
        if (m_hooks.autoCue) m_hooks.autoCue(*this);
    });
    m_audioButtons << autoCue;
    // The level bars: left and right, 0...100.
    for (int i = 0; i < 2; ++i) {
        // Each frame is 60 pixels wide with a 1-pixel border, leaving the 58 pixels that
        // showLevels fills.
        auto* frame = new QWidget(panel);
        frame->setObjectName(i == 0 ? QStringLiteral("levelLeft") : QStringLiteral("levelRight"));
        frame->setGeometry(222, 8 + i * 16, 60, 12);
        frame->setStyleSheet(QStringLiteral("background: #101010; border: 1px solid #555;"));
        frame->setToolTip(i == 0 ? QStringLiteral("Level, left") : QStringLiteral("Level, right"));
        auto* fill = new QWidget(frame);
        fill->setStyleSheet(QStringLiteral("background: #30e030; border: none;"));
        fill->setObjectName(i == 0 ? QStringLiteral("led1") : QStringLiteral("led2"));
        fill->setGeometry(1, 1, 0, 10);
        (i == 0 ? m_led1 : m_led2) = fill;
    }

    // Cue buttons: tags 4...11.
    struct Cue {
        const char* name;
        const char* text;
        const char* hint;
        int tag, x, y;
    };
    const Cue cues[] = {
        {"startl", "<<", "Set start of audio track REWIND", 4, 50, 92},
        {"startr", ">>", "Set start of audio track FORWARD", 5, 88, 92},
        {"startd", "|<", "Reset audio track's start", 8, 126, 92},
        {"startp", "Now", "Set start of audio track in realtime", 10, 164, 92},
        {"endl", "<<", "Set end of audio track REWIND", 6, 50, 118},
        {"endr", ">>", "Set end of audio track FORWARD", 7, 88, 118},
        {"endd", ">|", "Reset end of audio track", 9, 126, 118},
        {"endp", "Now", "Set end of audio track on realtime", 11, 164, 118},
    };
    auto* startLabel = new QLabel(QStringLiteral("Start"), panel);
    startLabel->setGeometry(8, 92, 40, 22);
    auto* endLabel = new QLabel(QStringLiteral("End"), panel);
    endLabel->setGeometry(8, 118, 40, 22);
    for (const Cue& c : cues) {
        auto* b = button(panel, c.name, QString::fromLatin1(c.text), QString::fromLatin1(c.hint),
                         QRect(c.x, c.y, c.tag >= 10 ? 48 : 36, 22));
        // The Now buttons (tags 10 and 11) are 48 pixels wide and the others 36. A click marks the
        // track as changed in the editor before the cue hook runs.
        connect(b, &QToolButton::clicked, this, [this, tag = c.tag] {
            m_editor->setChanged();
            if (m_hooks.cue) m_hooks.cue(*this, tag);
        });
        m_audioButtons << b;
    }
    // The edit step: four exclusive buttons.
    auto* stepLabel = new QLabel(QStringLiteral("Step ms"), panel);
    stepLabel->setGeometry(8, 144, 48, 22);
    // The buttons at indices 0 to 3 hold the steps 10, 50, 100 and 200. Index 2 starts checked to
    // match the initial m_step of 100. The index, not the value, is passed to stepClick.
    const int stepValues[] = {10, 50, 100, 200};
    for (int i = 0; i < 4; ++i) {
        auto* b =
            button(panel, qPrintable(QStringLiteral("step%1").arg(i + 1)), QString::number(stepValues[i]),
                   QStringLiteral("Set edit's step in milliseconds"), QRect(58 + i * 40, 144, 38, 22));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setChecked(i == 2);
        connect(b, &QToolButton::clicked, this, [this, i] { stepClick(i); });
        m_steps[size_t(i)] = b;
        m_audioButtons << b;
    }
    // Transport.
    m_rec = button(panel, "rec", QStringLiteral("Rec"), QStringLiteral("Record now Ctrl+Ins"),
                   QRect(8, 172, 50, 26));
    // The red bold text applies only while Rec is enabled.
    m_rec->setStyleSheet(QStringLiteral("QToolButton:enabled { color: #c00000; font-weight: bold; }"));
    connect(m_rec, &QToolButton::clicked, this, [this] {
        if (m_hooks.record) m_hooks.record(*this);
    });
    auto* stop =
        button(panel, "stop", QStringLiteral("Stop"), QStringLiteral("Stop F5"), QRect(62, 172, 50, 26));
    m_stop = stop;
    connect(stop, &QToolButton::clicked, this, [this] {
        if (m_hooks.stop) m_hooks.stop(*this);
    });
    auto* play =
        button(panel, "play", QStringLiteral("Play"), QStringLiteral("Play F4"), QRect(116, 172, 50, 26));
    connect(play, &QToolButton::clicked, this, [this] {
        if (m_hooks.play) m_hooks.play(*this);
    });
    m_audioButtons << stop << play;
    // Import.
    auto* opb = button(panel, "OpB", QStringLiteral("From disk"),
                       QStringLiteral("Insert audio tracks from your hard disk/s Shift+Ins"),
                       QRect(180, 172, 102, 26));
    connect(opb, &QToolButton::clicked, this, [this] {
        if (m_hooks.insertFromDisk) m_hooks.insertFromDisk(*this);
    });
    m_FROMext = button(panel, "FROMext", QStringLiteral("From CD"),
                       QStringLiteral("Insert audio track from external CD extractor/ripper"),
                       QRect(222, 92, 60, 74));
    connect(m_FROMext, &QToolButton::clicked, this, [this] {
        // The enabled check matches the one in the Ctrl+Z and Ctrl+Ins keys.
        if (m_FROMext->isEnabled() && m_hooks.insertFromExtractor) m_hooks.insertFromExtractor(*this);
    });
    // Processing.
    struct Proc {
        const char* name;
        const char* text;
        const char* hint;
        int tag, x;
    };
    const Proc procs[] = {
        {"SpeedButton7", "Keep", "Keep only selected range of audio track", 1, 8},
        {"normB", "Normalize", "Normalize", 2, 62},
        {"SpeedButton9", "Compress", "Compress audio track", 3, 136},
    };
    for (const Proc& p : procs) {
        // Keep (tag 1) is 50 pixels wide and the other two 70. The tag goes to the process hook
        // unchanged.
        auto* b = button(panel, p.name, QString::fromLatin1(p.text), QString::fromLatin1(p.hint),
                         QRect(p.x, 206, p.tag == 1 ? 50 : 70, 24));
        connect(b, &QToolButton::clicked, this, [this, tag = p.tag] {
            if (m_hooks.process) m_hooks.process(*this, tag);
        });
        m_audioButtons << b;
    }
    auto* codec = button(panel, "SpeedButton3", QStringLiteral("Type"),
                         QStringLiteral("Choose compression type"), QRect(210, 206, 34, 24));
    connect(codec, &QToolButton::clicked, this, [this] {
        if (m_hooks.chooseCompression) m_hooks.chooseCompression(*this);
    });
    m_CANundo = button(panel, "CANundo", QStringLiteral("Undo"),
                       QStringLiteral("Cancel audio process Ctrl+Z"), QRect(248, 206, 34, 24));
    connect(m_CANundo, &QToolButton::clicked, this, [this] {
        // The enabled check matches the Ctrl+Z shortcut, so both paths keep the same rule.
        if (m_CANundo->isEnabled() && m_hooks.undo) m_hooks.undo(*this);
    });
    // This needs m_filename from buildRecordPanel, because applyButtons ends in refreshDisplay.
    applyButtons();
}

// Names are matched without regard to case. Kind and Filename come from their own widgets, and a
// name matching neither nor m_fields gives an empty string.
QString TRecordin::fieldText(const QString& field) const {
    if (field.compare(QLatin1String("Kind"), Qt::CaseInsensitive) == 0) return m_kind->currentText();
    if (field.compare(QLatin1String("Filename"), Qt::CaseInsensitive) == 0) return m_filename->text();
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0) return it.value()->text();
    return {};
}

// m_showing is set for the whole fill, so setText and setCurrentIndex here are not taken as edits.
// Without a row, every field is emptied and disabled.
void TRecordin::showCurrentRow() {
    const std::optional<LibraryRow> row = m_editor->currentRow();
    m_showing = true;
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        QString text;
        if (row) {
            if (it.key() == QLatin1String("Year"))
                text = numberText(row->Year);
            else if (it.key() == QLatin1String("Bits"))
                text = numberText(row->Bits);
            else if (it.key() == QLatin1String("Title"))
                text = hasChangeMark(row->Title) ? row->Title.mid(1) : row->Title;
            else
                text = veltra::fieldText(*row, it.key());
        }
        // Text is set only when it differs, so the field being typed in keeps its cursor.
        if (it.value()->text() != text) it.value()->setText(text);
        it.value()->setEnabled(row.has_value());
    }
    if (QLineEdit* title = m_fields.value(QStringLiteral("Title"))) {
        const bool marked = row && hasChangeMark(row->Title);
        title->setStyleSheet(marked ? QStringLiteral("color: #8a5a00;") : QString());
        title->setToolTip(
            marked ? QStringLiteral("Audio track's title (required); changed: the programs of today "
                                    "and later are brought up to date at Exit")
                   : QStringLiteral("Audio track's title (required)"));
    }
    const QString kind = row ? row->Kind : QString();
    int k = m_kind->findText(kind);
    // A kind missing from the list is appended so its tracks still show it. An empty kind gives
    // index -1 and a blank combo.
    if (k < 0 && !kind.isEmpty()) {
        m_kind->addItem(kind); // a kind no longer in the kinds table stays shown for its tracks
        k = m_kind->count() - 1;
    }
    m_kind->setCurrentIndex(k);
    m_kind->setEnabled(row.has_value());
    m_filename->setText(row ? row->Filename : QString());
    m_showing = false;
    refreshDisplay();
}

void TRecordin::fieldEdited(const QString& field, const QString& text, bool typed) {
    if (m_showing) return;
    // The typing limit: a key that would make the text longer than the limit is refused, while a longer
    // text that came from an import is shown whole and can still be shortened.
    if (QLineEdit* edit = m_fields.value(field); edit && typed) {
        const auto row = m_editor->currentRow();
        QString before = row ? veltra::fieldText(*row, field) : QString();
        if (field == QLatin1String("Title") && hasChangeMark(before)) before.remove(0, 1);
        if (!typingAccepted(field, before, text)) {
            const int cursor = edit->cursorPosition() - int(text.size() - before.size());
            edit->setText(before);
            edit->setCursorPosition(std::max(0, cursor));
            return;
        }
    }
    if (typed && keyTypingField(field)) m_editor->keyTyped();
    QString stored = text;
    // The operator types the title without the change mark, so the mark is put back in front
    // before storing, keeping a marked title marked.
    if (field == QLatin1String("Title")) {
        const auto row = m_editor->currentRow();
        if (row && hasChangeMark(row->Title)) stored = QString(kChangeMark) + text; // the mark stays
    }
    try {
        m_editor->setText(field, stored);
    } catch (const LibraryError& e) {
        // A number still being typed ("-", "1.", "1e") waits for its next key; any other text that is
        // no number gets the conversion error and the field shows the stored value again.
        static const QRegularExpression partialNumber(
            QStringLiteral("^\\s*[+-]?\\d*\\.?\\d*([eE][+-]?\\d*)?\\s*$"));
        // The pattern accepts an empty or partial number such as "-", "1.", "1e" or "1e+". For
        // Year and Beats such an error is ignored and the typed text stays; any other failure
        // warns and shows the stored row again.
        if ((field == QLatin1String("Year") || field == QLatin1String("Bits")) &&
            partialNumber.match(text).hasMatch())
            return;
        libraryError(QString::fromStdString(e.what()));
        showCurrentRow();
    }
}

// After Enter posts the row, its grid row and the panel are shown again, and ButtonCondition
// decides the buttons for the row as it is now stored.
void TRecordin::fieldEnter() {
    m_editor->enterPressed();
    reportEditorError();
    m_model->rowChanged(m_editor->current());
    showCurrentRow();
    ButtonCondition();
}

bool TRecordin::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_bar || watched == m_progress) && event->type() == QEvent::MouseButtonRelease &&
        m_bar->isEnabled()) {
        // One scale for both shapes: the offset within the dark bar.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // mapTo turns the click into the dark bar's frame. For example, a progress bar at x=50 in
        // barArea, clicked at its x=10, gives barArea x=60 and bar x=53. The value is clamped to
        // 0...212, and the release is consumed.
        const int x = static_cast<QWidget*>(watched)->mapTo(m_bar, mouse->position().toPoint()).x();
        if (m_hooks.barClick) m_hooks.barClick(*this, std::clamp(x, 0, m_bar->width()));
        return true;
    }
    // A press on a record field (not while filling it) tells the editor before the widget handles
    // it. The event still goes on, so the field gets its click.
    const bool recordField =
        watched == m_kind || m_fields.values().contains(qobject_cast<QLineEdit*>(watched));
    if (recordField && event->type() == QEvent::MouseButtonPress && !m_showing) {
        m_editor->fieldClicked();
        reportEditorError();
        m_model->rowChanged(m_editor->current());
        ButtonCondition();
    }
    // Return or Enter in the Kind combo posts and is consumed. Keys that produce text count as
    // typing; keys without text, such as arrows, do not.
    if (watched == m_kind && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            fieldEnter();
            return true;
        }
        if (!key->text().isEmpty()) m_editor->keyTyped();
    }
    return QWidget::eventFilter(watched, event);
}

void TRecordin::ButtonCondition() {
    // While recording, m_buttons stays as it was, and setRecording(false) applies it again.
    if (m_recording) return; // while recording, moving to another row does not reload the player
    const auto row = m_editor->currentRow();
    const auto exists = [](const QString& path) { return QFileInfo(path).isFile(); };
    // Without a row, the decision gets a default LibraryRow; without a probe hook, every file
    // probes as an empty TrackFile.
    const TrackProbe probe = m_hooks.probe ? m_hooks.probe : [](const QString&) { return TrackFile{}; };
    const ButtonDecision d =
        veltra::rec::ButtonCondition(row.value_or(LibraryRow{}), m_buttons, probe, exists);
    m_buttons = d.state;
    // When the decision drops the file, the row's file name is cleared and posted, then the panel
    // is shown again with an empty file name.
    if (!d.fileKept && row) {
        // The file has no length: the track loses its file name.
        try {
            m_editor->setText(QStringLiteral("Filename"), QString());
            m_editor->post();
        } catch (const LibraryError& e) {
            libraryError(QString::fromStdString(e.what()));
        }
        reportEditorError();
        showCurrentRow();
    }
    applyButtons();
    if (m_hooks.trackLoaded) m_hooks.trackLoaded(*this);
}

// Resets everything the player drives: the progress bar goes to width 0, the levels and the
// counter to zero. The sample rate is padded to five digits, so 8000 shows as "08000 Hz". Undo
// needs both audio and canUndo.
void TRecordin::applyButtons() {
    m_rec->setEnabled(m_buttons.record);
    m_FROMext->setEnabled(m_buttons.fromExt);
    for (QWidget* w : m_audioButtons)
        w->setEnabled(m_buttons.audio);
    m_CANundo->setEnabled(m_buttons.audio && m_buttons.canUndo);
    showCues(m_buttons.startMarker, m_buttons.endMarker, 0);
    showLevels(0, 0);
    m_hz->setText(QStringLiteral("%1 Hz").arg(m_buttons.sampleRate, 5, 10, QLatin1Char('0')));
    m_stereo->setText(m_buttons.audio ? (m_buttons.stereo ? QStringLiteral("STEREO") : QStringLiteral("MONO"))
                                      : QString());
    m_counter->setText(QStringLiteral("00:00.0"));
    refreshDisplay();
}

void TRecordin::showCues(int startMarker, int endMarker, int progressWidth) {
    // The markers are 3 pixels wide over the full 18-pixel area. The progress bar runs at y=3 with
    // height 12 to lie over the dark bar, and the markers are raised to stay in front of it.
    m_startMarker->setGeometry(startMarker, 0, 3, 18);
    m_endMarker->setGeometry(endMarker, 0, 3, 18);
    // The progress bar starts at the start marker, inside the dark bar.
    m_progress->setGeometry(startMarker, 3, std::max(0, progressWidth), 12);
    m_progress->setVisible(progressWidth > 0);
    m_startMarker->raise();
    m_endMarker->raise();
}

void TRecordin::showWaveform(const std::vector<uint8_t>& peaks, int proposedStart, int proposedEnd) {
    if (peaks.empty()) {
        m_wave->clear();
        return;
    }
    QPixmap picture(m_wave->size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QColor(0x3c, 0x5f, 0x86)); // dim: the markers and the progress stay in front
    const int h = picture.height(), mid = h / 2;
    for (int x = 0; x < picture.width(); ++x) {
        // Column x reads peak x*n/width. With 212 columns, 424 peaks use every second peak and 106
        // peaks use each peak twice. With height 12, mid is 6, so a peak of 255 gives half=5 and a
        // line from y=1 to y=11.
        const size_t i = size_t(x) * peaks.size() / size_t(picture.width());
        const int half = std::max(0, int(peaks[i]) * (mid - 1) / 255);
        painter.drawLine(x, mid - half, x, mid + half);
    }
    painter.setPen(QColor(0xf0, 0xf0, 0xf0));
    for (int marker : {proposedStart, proposedEnd})
        if (marker >= 0) painter.drawLine(marker - m_bar->x(), 0, marker - m_bar->x(), h - 1);
    painter.end();
    m_wave->setPixmap(picture);
}

void TRecordin::showCounter(const QString& text) {
    // Text is set only when it differs, which avoids repainting the label on every repeated
    // update.
    if (m_counter->text() != text) m_counter->setText(text);
}

void TRecordin::showLevels(int left, int right) {
    // 0...100 percent maps onto the 58-pixel fill, with values clamped; 50 gives 29 pixels.
    const auto width = [](int percent) { return std::clamp(percent, 0, 100) * 58 / 100; };
    m_led1->setGeometry(1, 1, width(left), 10);
    m_led2->setGeometry(1, 1, width(right), 10);
}

void TRecordin::clearDisplayText() {
    m_displayText.clear();
    m_scroll->stop();
    m_display->clear();
}

void TRecordin::setRecording(bool recording) {
    m_recording = recording;
    // While recording, only Stop stays enabled. The display shows the fixed 44100 Hz stereo format
    // and "REC" with the file name, and it scrolls when the text is wider than the display less
    // its 6 pixels of padding and margin.
    if (recording) {
        for (QWidget* w : m_audioButtons)
            w->setEnabled(false);
        m_CANundo->setEnabled(false);
        m_FROMext->setEnabled(false);
        m_rec->setEnabled(false);
        m_stop->setEnabled(true);
        // The recording format and the file it goes into.
        m_hz->setText(QStringLiteral("44100 Hz"));
        m_stereo->setText(QStringLiteral("STEREO"));
        m_displayText = QStringLiteral("REC ") + m_filename->text().toUpper();
        m_scrollAt = 0;
        m_display->setText(m_displayText);
        if (m_display->fontMetrics().horizontalAdvance(m_displayText) > m_display->width() - 6)
            m_scroll->start();
        m_counter->setStyleSheet(
            QStringLiteral("color: #ff4040; background: black; border: 1px solid #a00;"));
        m_counter->setToolTip(QStringLiteral("Recording: minutes, seconds and tenths"));
    } else {
        // Ending a recording puts back the normal counter and applies m_buttons again, which
        // ButtonCondition left untouched while recording.
        m_counter->setStyleSheet(
            QStringLiteral("color: #ffd200; background: black; border: 1px solid #555;"));
        m_counter->setToolTip(QStringLiteral("Minutes, seconds and tenths (MM, SS, MS)"));
        applyButtons();
    }
}

void TRecordin::rowEdited() {
    reportEditorError();
    m_model->rowChanged(m_editor->current());
    showCurrentRow();
}

void TRecordin::focusTitle() {
    if (QLineEdit* title = m_fields.value(QStringLiteral("Title"))) title->setFocus();
}

// The display stays empty unless the file name names an existing file. An empty format shows as
// "MPEG". Repeating the same non-empty text returns early, so calls such as applyButtons do not
// restart a scrolling text from its beginning.
void TRecordin::refreshDisplay() {
    const QString file = m_filename->text();
    QString text;
    if (!file.isEmpty() && QFileInfo(file).isFile())
        text =
            (m_showFILE->isHidden() ? (m_buttons.format.isEmpty() ? QStringLiteral("Mpeg") : m_buttons.format)
                                    : file)
                .toUpper();
    m_display->setToolTip(text);
    if (text == m_displayText && !text.isEmpty()) return; // a text already scrolling goes on
    m_displayText = text;
    m_scrollAt = 0;
    m_display->setText(text);
    // A text longer than the display scrolls.
    if (m_display->fontMetrics().horizontalAdvance(text) > m_display->width() - 6)
        m_scroll->start();
    else
        m_scroll->stop();
}

// Swaps which of the two buttons is visible, which switches the display between the file name and
// the format.
void TRecordin::showFileClick() {
    const bool fileShown = !m_showFILE->isHidden();
    m_showFILE->setVisible(!fileShown);
    m_showPCM->setVisible(fileShown);
    refreshDisplay();
}

void TRecordin::stepClick(int tag) {
    static const int kSteps[] = {10, 50, 100, 200};
    // Tags outside 0...3 are ignored. The cue hook gets the step index 0...3, kept apart from the
    // cue buttons' tags 4...11.
    if (tag < 0 || tag > 3) return;
    m_step = kSteps[tag];
    if (m_hooks.cue) m_hooks.cue(*this, tag); // stores the cues again (Part of cue editing)
}

} // namespace veltra::rec
