// The Settings dialog's loudness page: whether every item plays at the target loudness of its kind, the
// three targets (LUFS) and the true peak ceiling (dBTP) of radio.ini's [Loudness]. The controls hold the
// ranges the settings allow; the values reach the air with the dialog's Confirm.
// Thread: GUI thread.
#pragma once

#include "playout/engine/settings.h"

#include <QGroupBox>

class QCheckBox;
class QDoubleSpinBox;

namespace veltra::playout {

class LoudnessBox final : public QGroupBox {
    Q_OBJECT
  public:
    explicit LoudnessBox(QWidget* parent = nullptr);
    void showSettings(const engine::PlayoutSettings& s); // the controls from the settings
    void store(engine::PlayoutSettings& s) const;        // the controls into the settings

  private:
    QCheckBox* m_enabled = nullptr;
    QDoubleSpinBox* m_music = nullptr;
    QDoubleSpinBox* m_commercials = nullptr;
    QDoubleSpinBox* m_jingles = nullptr;
    QDoubleSpinBox* m_ceiling = nullptr;
};

} // namespace veltra::playout
