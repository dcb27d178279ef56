/*
 * Builds the three settings dialogs widget by widget and moves values between them and the shared
 * engine settings. Each showEvent copies the settings into the controls, and each confirmClick
 * copies the controls back before the frame's own confirm, so any other way of closing leaves the
 * settings as they were. The Settings dialog holds the timer, sound-card and other dialogs it was
 * given and opens them modally from its buttons. After a sound-card confirm with changes, it asks
 * whether to restart audio now. Banner pictures come from files or fall back to drawn text.
 */
#include "playout/window/settingsdialogs.h"

#include "audio/output.h"
#include "playout/window/looks.h"
#include "playout/window/loudnessbox.h"
#include "playout/window/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>

namespace veltra::playout {

namespace {

// Places a plain label at a fixed geometry; like every control made here, it is owned by its Qt
// parent.
QLabel* label(QWidget* parent, const QString& text, const QRect& r) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    return l;
}

// A spin box named for lookup and limited to [low, high]; a value set outside the range is clamped
// by the spin box.
QSpinBox* spin(QWidget* parent, const char* name, int low, int high, const QRect& r) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    s->setGeometry(r);
    return s;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text, const QRect& r) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(r);
    return c;
}

// A number text of the settings (mix seconds, fades, jingle length) as a spin value.
int number(const QString& text, int def) {
    // Spaces around the digits are accepted, and any text that is not a whole number gives `def`:
    // " 7 " gives 7, "7s" gives def.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// The text drawn in place of a missing banner picture, indexed by tag.
const char* const kPictureText[3] = {"VELTRA", "COMMERCIALS", "LAST COMMERCIAL"};

} // namespace

QPixmap bannerPicture(int tag, const QString& path, QString* error) {
    // The tag is clamped, so tag 7 draws "LAST COMMERCIAL" and -1 draws "VELTRA"; the picture is
    // always made at 308 by 106.
    return pictureOrText(path, QString::fromLatin1(kPictureText[std::clamp(tag, 0, 2)]), QSize(308, 106),
                         error);
}

// ---- music program timer ----

TForm3::TForm3(engine::PlayoutSettings& settings, QWidget* parent)
    : DialogFrame("TForm3", QStringLiteral("Music Program Timer"), QSize(360, 150), parent),
      m_settings(settings) {
    titleButtons("SpeedButton1", QStringLiteral("Cancel and Exit"), "SpeedButton2",
                 QStringLiteral("Confirm changes and exit"));
    label(this, QStringLiteral("Start time"), QRect(70, 30, 120, 20));
    label(this, QStringLiteral("End time"), QRect(210, 30, 120, 20));
    // Two timer rows, at y 56 and 96. Row t's controls are named with t+1, so the second row has
    // "on2", "on2H", "on2M", "off2", "off2H" and "off2M".
    for (int t = 0; t < 2; ++t) {
        const int y = 56 + t * 40;
        const QString n = QString::number(t + 1);
        label(this, QStringLiteral("Timer%1").arg(n), QRect(8, y, 56, 24));
        // Makes one two-digit hour or minute box of 48 by 24 at the row's height, with its range
        // and hint.
        const auto make = [this](const QString& name, int low, int high, int x, int yy, const QString& hint) {
            auto* s = new TwoDigitSpin(low, high, this);
            s->setObjectName(name);
            s->setGeometry(x, yy, 48, 24);
            s->setToolTip(hint);
            return s;
        };
        // The tick boxes have no text of their own; the "Start time" and "End time" labels above
        // the columns say which is which.
        m_on[std::size_t(t)] = check(this, qPrintable(QStringLiteral("on") + n), {}, QRect(70, y, 20, 24));
        m_on[std::size_t(t)]->setToolTip(
            QStringLiteral("Check to enable auto start of Music Program at the specific time"));
        m_onH[std::size_t(t)] = make(QStringLiteral("on%1H").arg(n), 0, 23, 92, y, QStringLiteral("Hours"));
        m_onM[std::size_t(t)] =
            make(QStringLiteral("on%1M").arg(n), 0, 59, 142, y, QStringLiteral("Minutes"));
        m_off[std::size_t(t)] = check(this, qPrintable(QStringLiteral("off") + n), {}, QRect(210, y, 20, 24));
        m_off[std::size_t(t)]->setToolTip(
            QStringLiteral("Check to enable auto end of Music Program at the specific time"));
        m_offH[std::size_t(t)] =
            make(QStringLiteral("off%1H").arg(n), 0, 23, 232, y, QStringLiteral("Hours"));
        m_offM[std::size_t(t)] =
            make(QStringLiteral("off%1M").arg(n), 0, 59, 282, y, QStringLiteral("Minutes"));
    }
}

// Refilled from the settings on every opening, so edits left by a cancelled visit are discarded.
void TForm3::showEvent(QShowEvent* event) {
    for (std::size_t t = 0; t < 2; ++t) {
        const engine::MusicTimerRow& r = m_settings.timer[t];
        m_on[t]->setChecked(r.on);
        m_off[t]->setChecked(r.off);
        m_onH[t]->setTwoDigits(r.onHour);
        m_onM[t]->setTwoDigits(r.onMinute);
        m_offH[t]->setTwoDigits(r.offHour);
        m_offM[t]->setTwoDigits(r.offMinute);
    }
    DialogFrame::showEvent(event);
}

// Both rows are written back before the frame's confirm runs.
void TForm3::confirmClick() {
    for (std::size_t t = 0; t < 2; ++t) {
        engine::MusicTimerRow& r = m_settings.timer[t];
        r.on = m_on[t]->isChecked();
        r.off = m_off[t]->isChecked();
        r.onHour = m_onH[t]->twoDigits();
        r.onMinute = m_onM[t]->twoDigits();
        r.offHour = m_offH[t]->twoDigits();
        r.offMinute = m_offM[t]->twoDigits();
    }
    DialogFrame::confirmClick();
}

// ---- sound card ----

TcardSET::TcardSET(engine::PlayoutSettings& settings, const std::string& defaultName,
                   std::vector<std::string> devices, QWidget* parent)
    : DialogFrame("cardSET", QStringLiteral("Sound card settings"), QSize(380, 250), parent),
      m_settings(settings) {
    titleButtons("SpeedButton1", QStringLiteral("Cancel and Exit"), "SpeedButton2",
                 QStringLiteral("Confirm changes and Exit"));
    label(this, QStringLiteral("Buffer Size:"), QRect(10, 34, 110, 20));
    m_BUFsize = label(this, {}, QRect(124, 34, 60, 20));
    m_BUFsize->setObjectName(QStringLiteral("BUFsize"));
    // Buffer size in bytes, 3500 to 15000; the number itself is shown in the BUFsize label, not on
    // the slider.
    m_SIZEslide = new QSlider(Qt::Horizontal, this);
    m_SIZEslide->setObjectName(QStringLiteral("SIZEslide"));
    m_SIZEslide->setRange(3500, 15000);
    m_SIZEslide->setToolTip(QStringLiteral("Slide to improve playback"));
    m_SIZEslide->setGeometry(190, 34, 180, 20);
    label(this, QStringLiteral("Number of Buffers:"), QRect(10, 64, 110, 20));
    m_BUFnum = label(this, {}, QRect(124, 64, 60, 20));
    m_BUFnum->setObjectName(QStringLiteral("BUFnum"));
    m_BUFslide = new QSlider(Qt::Horizontal, this);
    m_BUFslide->setObjectName(QStringLiteral("BUFslide"));
    m_BUFslide->setRange(2, 70); // down to the fewest buffers the settings allow
    m_BUFslide->setToolTip(QStringLiteral("Slide to improve playback"));
    m_BUFslide->setGeometry(190, 64, 180, 20);
    label(this, QStringLiteral("Delay:"), QRect(10, 94, 110, 20));
    // The delay label, refreshed with the two number labels through showValues whenever a slider
    // moves.
    m_milis = label(this, {}, QRect(124, 94, 60, 20));
    m_milis->setObjectName(QStringLiteral("milis"));
    label(this, QStringLiteral("seconds"), QRect(190, 94, 80, 20));
    label(this, QStringLiteral("Callback"), QRect(10, 130, 110, 20));
    m_CALLback = new QComboBox(this);
    m_CALLback->setObjectName(QStringLiteral("CALLback"));
    // Item 1 is exactly "Window". confirmClick stores the text, and showEvent maps "Window" back
    // to 1 and any other text to 0.
    m_CALLback->addItems({QStringLiteral("Thread"), QStringLiteral("Window")});
    m_CALLback->setToolTip(QStringLiteral("Choose hard disk read method "));
    m_CALLback->setGeometry(124, 128, 120, 24);
    label(this, QStringLiteral("Sound Card"), QRect(10, 170, 110, 20));
    m_CARD = new QComboBox(this);
    m_CARD->setObjectName(QStringLiteral("CARD"));
    m_CARD->setToolTip(QStringLiteral("Choose sound card"));
    m_CARD->setGeometry(124, 168, 246, 24);
    // Item 0 is the system's default output device, then every output device in the system's order.
    if (!devices.empty()) {
        m_CARD->addItem(defaultName.empty() ? QStringLiteral("System default output")
                                            : QString::fromStdString(defaultName));
        for (const std::string& d : devices)
            m_CARD->addItem(QString::fromStdString(d));
    }
    // With no devices the list stays empty and nothing is selected.
    m_CARD->setCurrentIndex(devices.empty() ? -1 : 0);

    // Changes that showEvent makes while m_placing is set are not the operator's, so they do not
    // mark the dialog changed.
    const auto moved = [this] {
        if (!m_placing) sliderMoved();
    };
    connect(m_SIZEslide, &QSlider::valueChanged, this, moved);
    connect(m_BUFslide, &QSlider::valueChanged, this, moved);
    connect(m_CALLback, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_placing) m_changed = true;
    });
    connect(m_CARD, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_placing) m_changed = true;
    });
}

QString TcardSET::delayText() const {
    // Uses the given delay function when set, else the output's asked latency; seconds are shown
    // with two decimals, so 0.1234 shows as "0.12".
    const double seconds =
        delayOf ? delayOf(m_bufSize, m_bufNum) : audio::WaveOutput::askedLatency(m_bufSize, m_bufNum);
    return QString::number(seconds, 'f', 2);
}

void TcardSET::showValues() {
    m_BUFsize->setText(QString::number(m_bufSize));
    m_BUFnum->setText(QString::number(m_bufNum));
    m_milis->setText(delayText());
}

void TcardSET::showEvent(QShowEvent* event) {
    // Each opening starts from the stored settings, unchanged and as cancelled; m_placing keeps
    // the filling of the controls from counting as a change.
    m_placing = true;
    m_changed = false;
    m_result = Result::Cancelled;
    // The numbers shown come from the settings, not from the sliders, so a stored size above 15000
    // is shown as stored.
    m_bufSize = m_settings.BUFsize;
    m_bufNum = m_settings.BUFnum;
    m_SIZEslide->setValue(m_bufSize); // a value beyond the range puts the slider at its end
    m_BUFslide->setValue(m_bufNum);
    m_CALLback->setCurrentIndex(m_settings.callback == QLatin1String("Window") ? 1 : 0);
    // A stored device index out of range is clamped to the list: 9 with four items selects item 3.
    // An empty list keeps index -1.
    if (m_CARD->count() > 0) m_CARD->setCurrentIndex(std::clamp(m_settings.device, 0, m_CARD->count() - 1));
    showValues();
    m_placing = false;
    DialogFrame::showEvent(event);
}

void TcardSET::sliderMoved() {
    // Reads both sliders whichever one moved, so the pair that is shown and later stored is always
    // the sliders' current state.
    m_bufSize = m_SIZEslide->value();
    m_bufNum = m_BUFslide->value();
    showValues();
    m_changed = true;
}

void TcardSET::confirmClick() {
    m_settings.BUFsize = m_bufSize;
    m_settings.BUFnum = m_bufNum;
    // The exact text "Window" selects the window mode; the list offers it with that spelling.
    m_settings.callback = m_CALLback->currentText();
    // The device is kept as an index into the list, with 0 for the system default. With no list,
    // the stored device is left as it was.
    if (m_CARD->currentIndex() >= 0) m_settings.device = m_CARD->currentIndex();
    // ChangedAndConfirmed tells the Settings dialog that some control moved since this opening; a
    // slider moved away and back again still counts.
    m_result = m_changed ? Result::ChangedAndConfirmed : Result::Confirmed;
    DialogFrame::confirmClick();
}

void TcardSET::cancelClick() {
    // Cancel reports Cancelled and leaves the settings untouched.
    m_result = Result::Cancelled;
    DialogFrame::cancelClick();
}

// ---- Settings ----

TForm1::TForm1(engine::PlayoutSettings& settings, Dialogs dialogs, Prompts& prompts, QWidget* parent)
    : DialogFrame("Form1", QStringLiteral("Settings"), QSize(560, 554), parent), m_settings(settings),
      m_dialogs(dialogs), m_prompts(prompts) {
    titleButtons("SpeedButton1", QStringLiteral("Cancel and Exit"), "SpeedButton2",
                 QStringLiteral("Confirm Changes and exit"));

    // Three picture buttons, each over its picture box, 118 apart: buttons at y 22, 140 and 258,
    // boxes at y 48, 166 and 284.
    auto* indicators = new QGroupBox(QStringLiteral("Indicators"), this);
    indicators->setGeometry(8, 30, 200, 432);
    const char* const buttonNames[3] = {"BitBtn1", "BitBtn2", "BitBtn3"};
    const char* const imageNames[3] = {"kvr", "spottime", "lastspot"};
    const QString captions[3] = {QStringLiteral("Radio station logo"), QStringLiteral("Commercials time"),
                                 QStringLiteral("Last Commercial")};
    const QString hints[3] = {
        QStringLiteral("Press to select image for radio station logo"),
        QStringLiteral("Select image you want to appear when it's commercials time"),
        QStringLiteral("Select image you want to appear when playing the last commercial")};
    for (int tag = 0; tag < 3; ++tag) {
        auto* b = new QPushButton(captions[tag], indicators);
        b->setObjectName(QString::fromLatin1(buttonNames[tag]));
        b->setToolTip(hints[tag]);
        b->setGeometry(8, 22 + tag * 118, 184, 24);
        // The tag is captured by value, so each button picks its own picture.
        connect(b, &QPushButton::clicked, this, [this, tag] { pictureClick(tag); });
        auto* image = new QLabel(indicators);
        image->setObjectName(QString::fromLatin1(imageNames[tag]));
        image->setGeometry(8, 48 + tag * 118, 184, 86);
        // The picture is stretched to the 184 by 86 box, whatever its own size.
        image->setScaledContents(true);
        image->setFrameShape(QFrame::Box);
        m_images[std::size_t(tag)] = image;
    }

    auto* general = new QGroupBox(QStringLiteral("General Settings"), this);
    general->setGeometry(216, 30, 336, 250);
    m_UNDO =
        check(general, "UNDO", QStringLiteral("Cancel last change, function in use"), QRect(8, 22, 320, 22));
    m_MUstop = check(general, "MUstop", QStringLiteral("Stop music when its time for commercials"),
                     QRect(8, 46, 320, 22));
    label(general, QStringLiteral("Max audio tracks length "), QRect(8, 74, 200, 22));
    // The ranges limit what can be entered: 1 to 15 for track length, 10 to 60 for jingle length.
    m_MAXsong = spin(general, "MAXsong", 1, 15, QRect(230, 72, 60, 24));
    label(general, QStringLiteral("Max jingles length"), QRect(8, 100, 200, 22));
    m_Shma = spin(general, "Shma", 10, 60, QRect(230, 98, 60, 24));
    const auto generalButton = [general, this](const char* name, const QString& text, int y) {
        auto* b = new QPushButton(text, general);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(8, y, 320, 22);
        return b;
    };
    // Each sub-dialog button opens its dialog modally only when one was supplied; otherwise the
    // click does nothing.
    connect(generalButton("Button2", QStringLiteral("Music program timer"), 126), &QPushButton::clicked, this,
            [this] {
                if (m_dialogs.timer) m_dialogs.timer->exec();
            });
    // The sound-card dialog goes through soundCardClick, which may restart audio afterwards.
    connect(generalButton("Button1", QStringLiteral("Sound card settings"), 150), &QPushButton::clicked, this,
            &TForm1::soundCardClick);
    connect(generalButton("Button3", QStringLiteral("Choose Live Broadcast's, sound card input"), 174),
            &QPushButton::clicked, this, [this] {
                if (m_dialogs.live) m_dialogs.live->exec();
            });
    connect(generalButton("Button4", QStringLiteral("Internet streaming"), 198), &QPushButton::clicked, this,
            [this] {
                if (m_dialogs.streaming) m_dialogs.streaming->exec();
            });

    connect(generalButton("Button5", QStringLiteral("Status page in a browser"), 222), &QPushButton::clicked, this,
            [this] {
                if (m_dialogs.web) m_dialogs.web->exec();
            });

    auto* mix = new QGroupBox(QStringLiteral("Mix Settings"), this);
    mix->setGeometry(216, 286, 336, 176);
    label(mix, QStringLiteral("Before how many seconds next song executed"), QRect(8, 22, 260, 34))
        ->setWordWrap(true);
    // Mix ranges: 0 to 9 seconds before the next song, 0 to 5 for each fade and for the
    // commercials lead.
    m_mixi = spin(mix, "mixi", 0, 9, QRect(270, 26, 56, 24));
    label(mix, QStringLiteral("FADE OUT length between songs"), QRect(8, 60, 260, 34))->setWordWrap(true);
    m_FDel = spin(mix, "FDel", 0, 5, QRect(270, 64, 56, 24));
    label(mix, QStringLiteral("FADE OUT length between song & first commercial"), QRect(8, 98, 260, 34))
        ->setWordWrap(true);
    m_GDel = spin(mix, "GDel", 0, 5, QRect(270, 102, 56, 24));
    label(mix, QStringLiteral("Before how many minutes loading commercials"), QRect(8, 136, 260, 34))
        ->setWordWrap(true);
    m_prin = spin(mix, "prin", 0, 5, QRect(270, 140, 56, 24));

    m_loudness = new LoudnessBox(this);
    m_loudness->setGeometry(8, 468, 544, 78);

    // The wait panel is built hidden and is shown only while soundCardClick restarts audio.
    m_Panel14 = new QFrame(this);
    m_Panel14->setObjectName(QStringLiteral("Panel14"));
    m_Panel14->setFrameShape(QFrame::Box);
    m_Panel14->setAutoFillBackground(true);
    m_Panel14->setGeometry(120, 170, 320, 60);
    auto* wait = label(m_Panel14, QStringLiteral("Please wait. Settings in progress"), QRect(0, 0, 320, 60));
    wait->setAlignment(Qt::AlignCenter);
    wait->setFont(uiFont(14, true));
    m_Panel14->hide();

    // The pictures are loaded at construction without warnings, so the boxes hold them before the
    // first opening; showEvent loads them again.
    for (int tag = 0; tag < 3; ++tag) {
        m_paths[std::size_t(tag)] = tag == 0   ? settings.logo
                                    : tag == 1 ? settings.spotTime
                                               : settings.lastSpot;
        loadPicture(tag, false);
    }
}

QPixmap TForm1::picture(int tag) const {
    // The pixmap the box holds: the loaded file, or the drawn fallback.
    return m_images[std::size_t(tag)]->pixmap();
}

// Warnings are asked for only after the operator picks a file. Reloading stored paths is silent
// and falls back to the drawn text.
void TForm1::loadPicture(int tag, bool report) {
    QString error;
    m_images[std::size_t(tag)]->setPixmap(
        bannerPicture(tag, m_paths[std::size_t(tag)], report ? &error : nullptr));
    if (report && !error.isEmpty()) m_prompts.warn(this, error);
}

void TForm1::showEvent(QShowEvent* event) {
    // The values of this moment are what Cancel keeps: the controls show them.
    m_paths = {m_settings.logo, m_settings.spotTime, m_settings.lastSpot};
    for (int tag = 0; tag < 3; ++tag)
        loadPicture(tag, false);
    m_UNDO->setChecked(m_settings.UNDO);
    m_MUstop->setChecked(m_settings.MUstop);
    m_MAXsong->setValue(m_settings.MAXsong);
    // Text settings are parsed with a default for unreadable text, so an empty Shma gives 15. The
    // spin box then clamps into its range, so a stored 5 shows as 10.
    m_Shma->setValue(number(m_settings.Shma, 15));
    m_mixi->setValue(number(m_settings.mixi, 5));
    m_FDel->setValue(number(m_settings.FDel, 3));
    m_GDel->setValue(number(m_settings.GDel, 2));
    m_prin->setValue(m_settings.prin);
    m_loudness->showSettings(m_settings);
    DialogFrame::showEvent(event);
}

void TForm1::pictureClick(int tag) {
    const QString file = m_prompts.pictureFile(this, m_paths[std::size_t(tag)]);
    // An empty answer means the chooser was cancelled, and the picture stays as it was.
    if (file.isEmpty()) return;
    // The chosen path is kept even when it cannot be loaded; the warning says why, and the
    // fallback is shown.
    m_paths[std::size_t(tag)] = file;
    loadPicture(tag, true);
}

void TForm1::soundCardClick() {
    // Without a sound-card dialog the button does nothing.
    if (!m_dialogs.card) return;
    m_dialogs.card->exec();
    // Only a confirm with some control moved goes on; Cancelled and Confirmed stop here.
    if (m_dialogs.card->result() != TcardSET::Result::ChangedAndConfirmed) return;
    // Declining returns with the sound-card dialog's values already stored in the settings.
    if (!m_prompts.confirm(
            this, QStringLiteral("If you want to apply changes you made, now, will be fadeout and the "
                                 "program will start again, else changes will be after VELTRA restart.")))
        return;
    // The panel is raised and painted at once, so it is on screen while restartAudio runs on this
    // thread.
    m_Panel14->show();
    m_Panel14->raise();
    m_Panel14->repaint();
    if (restartAudio) restartAudio();
    // The panel is hidden again once restartAudio returns, or at once when none is set.
    m_Panel14->hide();
}

void TForm1::confirmClick() {
    // Compared before the paths are written, since afterwards they would always match.
    const bool pictures =
        m_paths != std::array<QString, 3>{m_settings.logo, m_settings.spotTime, m_settings.lastSpot};
    m_settings.logo = m_paths[0];
    m_settings.spotTime = m_paths[1];
    m_settings.lastSpot = m_paths[2];
    m_settings.UNDO = m_UNDO->isChecked();
    m_settings.MUstop = m_MUstop->isChecked();
    m_settings.MAXsong = m_MAXsong->value();
    m_settings.Shma = QString::number(m_Shma->value());
    m_settings.mixi = QString::number(m_mixi->value());
    m_settings.FDel = QString::number(m_FDel->value());
    m_settings.GDel = QString::number(m_GDel->value());
    m_settings.prin = m_prin->value();
    // The loudness box writes its own settings alongside the controls above.
    m_loudness->store(m_settings);
    DialogFrame::confirmClick();
    // The notice comes after the frame's confirm, and only when a path differs from the stored
    // one.
    if (pictures && picturesChanged) picturesChanged();
}

} // namespace veltra::playout
