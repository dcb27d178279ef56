/*
 * Builds the loudness group box: a check box, a true peak ceiling field and three target fields in
 * one row, all spin boxes with one decimal and half-unit steps. showSettings copies a
 * PlayoutSettings into the controls and store copies them back; the check box enables or disables
 * the four figures.
 */
#include "playout/window/loudnessbox.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>

namespace veltra::playout {

namespace {

QDoubleSpinBox* figure(QWidget* parent, const char* name, double low, double high, const QString& unit,
                       const QRect& r, const QString& hint) {
    auto* s = new QDoubleSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    // QDoubleSpinBox clamps setValue to this range, so a setting beyond the PlayoutSettings limits
    // is shown at the nearest limit.
    s->setRange(low, high);
    s->setDecimals(1);
    s->setSingleStep(0.5);
    s->setSuffix(QLatin1Char(' ') + unit);
    s->setGeometry(r);
    s->setToolTip(hint);
    return s;
}

} // namespace

LoudnessBox::LoudnessBox(QWidget* parent) : QGroupBox(QStringLiteral("Loudness on the air"), parent) {
    setObjectName(QStringLiteral("Loudness"));
    using P = engine::PlayoutSettings;
    m_enabled = new QCheckBox(QStringLiteral("Play every item at the target loudness of its kind"), this);
    m_enabled->setObjectName(QStringLiteral("loudnessEnabled"));
    m_enabled->setGeometry(8, 20, 330, 22);
    m_enabled->setToolTip(
        QStringLiteral("Each song, commercial and jingle is played with the gain that brings "
                       "its measured loudness to the target; the files are not changed"));
    auto* ceilingLabel = new QLabel(QStringLiteral("True peak ceiling"), this);
    ceilingLabel->setGeometry(346, 20, 100, 22);
    m_ceiling = figure(this, "truePeakCeiling", P::kLowestCeiling, P::kHighestCeiling, QStringLiteral("dBTP"),
                       QRect(448, 19, 88, 24), QStringLiteral("No item is brought above this true peak"));
    const QString kinds[3] = {QStringLiteral("Music"), QStringLiteral("Commercials"),
                              QStringLiteral("Jingles")};
    const char* names[3] = {"musicTarget", "commercialsTarget", "jinglesTarget"};
    QDoubleSpinBox** boxes[3] = {&m_music, &m_commercials, &m_jingles};
    for (int k = 0; k < 3; ++k) {
        // Columns are 178 pixels apart: labels at x 8, 186 and 364, each field 78 pixels to the
        // right of its label.
        const int x = 8 + k * 178;
        auto* l = new QLabel(kinds[k], this);
        l->setGeometry(x, 48, 80, 22);
        *boxes[k] = figure(this, names[k], P::kLowestTarget, P::kHighestTarget, QStringLiteral("LUFS"),
                           QRect(x + 78, 47, 92, 24),
                           QStringLiteral("The loudness %1 are played at").arg(kinds[k].toLower()));
    }
    // Follows the operator's toggling of the check box.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        for (QDoubleSpinBox* b : {m_music, m_commercials, m_jingles, m_ceiling})
            b->setEnabled(on);
    });
}

void LoudnessBox::showSettings(const engine::PlayoutSettings& s) {
    m_enabled->setChecked(s.loudnessEnabled);
    m_music->setValue(s.musicTarget);
    m_commercials->setValue(s.commercialsTarget);
    m_jingles->setValue(s.jinglesTarget);
    m_ceiling->setValue(s.truePeakCeiling);
    // toggled fires only when the checked state changes, so the fields are enabled here directly;
    // otherwise an unchanged state would leave them as they were.
    for (QDoubleSpinBox* b : {m_music, m_commercials, m_jingles, m_ceiling})
        b->setEnabled(s.loudnessEnabled);
}

// Every control is written, the targets too while the check box is off, so disabled values are
// kept.
void LoudnessBox::store(engine::PlayoutSettings& s) const {
    s.loudnessEnabled = m_enabled->isChecked();
    s.musicTarget = m_music->value();
    s.commercialsTarget = m_commercials->value();
    s.jinglesTarget = m_jingles->value();
    s.truePeakCeiling = m_ceiling->value();
}

} // namespace veltra::playout
