// The live-input dialog `extmix`: which connection of the sound card's mixer carries the live broadcast
// (`mixtype`) and whether the relay is stopped (`mute`, "Stop relay"). Its controls act at once on the
// engine's settings (so the engine's live fades stand still while a search runs); Cancel puts back the
// values of the moment the dialog opened.
//
// Search: the volumes of all sixteen connections are noted, then every 50 ms the next connection is read
// again (cycling 0...15); the first one whose volume differs from its note is the live input: the
// operator moves the live input's slider in the system's mixer while the search runs.
// Thread: GUI thread.
#pragma once

#include "playout/engine/settings.h"
#include "playout/window/dialogframe.h"

#include <array>

class QCheckBox;
class QSpinBox;
class QTimer;

namespace veltra::engine {
class LiveVolume;
}

namespace veltra::playout {

class extmix final : public DialogFrame {
    Q_OBJECT
  public:
    extmix(engine::PlayoutSettings& settings, engine::LiveVolume& live, QWidget* parent = nullptr);

    void searchClick();
    bool searching() const;
    void stimTimer(); // one step of the search
    void cancelClick() override;
    void confirmClick() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    engine::PlayoutSettings& m_settings;
    engine::LiveVolume& m_live;
    QSpinBox* m_mixtype = nullptr;
    QCheckBox* m_mute = nullptr;
    QTimer* m_stim = nullptr;
    int m_rememberedMixtype = 3;
    bool m_rememberedMute = true;
    bool m_muteBeforeSearch = true;
    int m_mixtypeBeforeSearch = 3;
    std::array<int, 16> m_snapshot{};
};

} // namespace veltra::playout
