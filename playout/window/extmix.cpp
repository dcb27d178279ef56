/*
 * Runs the live-input dialog over the engine's PlayoutSettings and LiveVolume. The spin box and
 * the check box write `mixtype` and `mute` into the settings as soon as they change, so every
 * connection the search steps through reaches the settings too. showEvent notes the values Cancel
 * restores. searchClick notes the values the search started from, mutes, snapshots all sixteen
 * volumes and starts the 50 ms timer, whose running state is `searching()`. Each stimTimer step
 * moves to the next connection and stops at the first volume that differs from its snapshot,
 * leaving that connection chosen; Confirm while the timer still runs puts back the values from
 * before the search.
 */
#include "playout/window/extmix.h"

#include "playout/engine/engine.h"
#include "playout/window/looks.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace veltra::playout {

extmix::extmix(engine::PlayoutSettings& settings, engine::LiveVolume& live, QWidget* parent)
    : DialogFrame("extmix", QStringLiteral("Change live broadcast's  input"), QSize(300, 150), parent),
      m_settings(settings), m_live(live) {
    titleButtons("SpeedButton1", QStringLiteral("Cancel and exit"), "SpeedButton2",
                 QStringLiteral("Confirm changes and exit"));
    auto* text = new QLabel(QStringLiteral("Live input connection"), this);
    text->setGeometry(10, 36, 150, 24);
    m_mixtype = new QSpinBox(this);
    m_mixtype->setObjectName(QStringLiteral("mixtype"));
    m_mixtype->setRange(0, 15);
    m_mixtype->setGeometry(170, 32, 70, 32);
    m_mixtype->setFont(uiFont(20, true));
    m_mixtype->setStyleSheet(QStringLiteral("QSpinBox { background: black; color: #ffd200; }"));
    auto* search = new QPushButton(QStringLiteral("Search"), this);
    search->setObjectName(QStringLiteral("Button1"));
    search->setGeometry(10, 74, 120, 26);
    m_mute = new QCheckBox(QStringLiteral("Stop relay"), this);
    m_mute->setObjectName(QStringLiteral("mute"));
    m_mute->setGeometry(170, 76, 120, 24);
    auto* note =
        new QLabel(QStringLiteral("Search, then move the live input's volume in the system's mixer."), this);
    note->setWordWrap(true);
    note->setGeometry(10, 106, 280, 36);
    m_stim = new QTimer(this);
    m_stim->setObjectName(QStringLiteral("stim"));
    m_stim->setInterval(50);
    m_stim->setTimerType(Qt::PreciseTimer);

    connect(search, &QPushButton::clicked, this, &extmix::searchClick);
    connect(m_stim, &QTimer::timeout, this, &extmix::stimTimer);
    connect(m_mixtype, &QSpinBox::valueChanged, this, [this](int v) { m_settings.mixtype = v; });
    connect(m_mute, &QCheckBox::toggled, this, [this](bool on) { m_settings.mute = on; });
}

// A search left running from the last opening is stopped first. The raw settings are remembered
// for Cancel; the spin box gets them clamped to 0...15, and when that changes the box's value its
// signal writes the clamped value into the settings.
void extmix::showEvent(QShowEvent* event) {
    m_stim->stop();
    m_rememberedMixtype = m_settings.mixtype;
    m_rememberedMute = m_settings.mute;
    m_mixtype->setValue(std::clamp(m_settings.mixtype, 0, 15));
    m_mute->setChecked(m_settings.mute);
    DialogFrame::showEvent(event);
}

bool extmix::searching() const {
    return m_stim->isActive();
}

void extmix::searchClick() {
    // A second click during a search snapshots again but keeps the values from the first click, so
    // Confirm still falls back to the values from before any search.
    if (!searching()) {
        m_muteBeforeSearch = m_mute->isChecked();
        m_mixtypeBeforeSearch = m_mixtype->value();
    }
    m_mute->setChecked(true); // the relay's fades must not move a volume while the search watches them
    // Setting the box to each connection in turn leaves it at 15, so the first timer step wraps to
    // connection 0.
    for (int c = 0; c < 16; ++c) {
        m_mixtype->setValue(c);
        m_snapshot[std::size_t(c)] = m_live.volume(c);
    }
    m_stim->start();
}

void extmix::stimTimer() {
    // Every connection takes its turn, 0 included: on the sound server connection 0 is the first capture
    // source, often the only line input.
    int c = m_mixtype->value() + 1;
    if (c > 15) c = 0;
    m_mixtype->setValue(c);
    const int v = m_live.volume(c);
    // A changed volume ends the search: the box, and through its signal the settings, stay on that
    // connection, and the mute goes back to what it was before the search.
    if (v != m_snapshot[std::size_t(c)]) {
        m_stim->stop();
        m_mute->setChecked(m_muteBeforeSearch);
    }
    m_snapshot[std::size_t(c)] = v;
}

void extmix::cancelClick() {
    m_stim->stop();
    // The settings get the remembered raw value after the box's clamped one, because setValue's
    // signal writes the clamped value first.
    m_mixtype->setValue(std::clamp(m_rememberedMixtype, 0, 15));
    m_settings.mixtype = m_rememberedMixtype;
    m_mute->setChecked(m_rememberedMute);
    DialogFrame::cancelClick();
}

void extmix::confirmClick() {
    if (searching()) { // confirmed before any volume moved: nothing was found, the values before the search
                       // stay
        m_stim->stop();
        m_mixtype->setValue(m_mixtypeBeforeSearch);
        m_mute->setChecked(m_muteBeforeSearch);
    }
    DialogFrame::confirmClick();
}

} // namespace veltra::playout
