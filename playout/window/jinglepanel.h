// The jingle panel `PageControl2`: the page "Jingles List" with the current producer `DBGrid2`, the ten
// buttons `BuT0`...`BuT9` and their title fields `edit10`, `Edit1`...`Edit9` (the one playing shown
// red; a click on a title field puts the library's current row into that slot), the pitch slider
// `MMSlider1` with its reset `SpeedButton11`, and `STOPcd`; the page "Auto Jingle Control Settings"
// with `AllA`, `CON1`...`CON6` with `SpE1`...`SpE6`, `FROMtr`, `TOtr`, `RAND`/`CYCL` and `CDfade`.
// The controls act on the engine's settings and forward commands to the engine.
// Thread: GUI thread.
#pragma once

#include "playout/window/looks.h"

#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QTabWidget;

namespace veltra::engine {
class Engine;
}

namespace veltra::playout {

class JinglePanel final : public QWidget {
    Q_OBJECT
  public:
    JinglePanel(engine::Engine& engine, QWidget* parent);

    // Settings into the controls (at start, after radio.ini was read).
    void loadSettings();
    // The jingles' titles, the producers' titles and the current producer's index.
    void setTitles(const std::array<QString, 10>& titles);
    void setProducers(const QStringList& titles, int current);
    // Follows the engine: the red title, the pitch.
    void refresh();

    bool autoPageShown() const;
    void showAutoPage(bool on);

    // The operator's requests that need more than the engine.
    std::function<void(int slot)> titleClick; // SetBUT
    std::function<void(int index)> producerChosen;
    std::function<void()> producersClick;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* listPage();
    QWidget* autoPage();

    engine::Engine& m_engine;
    QTabWidget* m_pages = nullptr;
    QComboBox* m_DBGrid2 = nullptr;
    std::array<QLineEdit*, 10> m_titles{};
    QSlider* m_MMSlider1 = nullptr;
    QCheckBox* m_AllA = nullptr;
    std::array<QCheckBox*, 6> m_CON{};
    std::array<TwoDigitSpin*, 6> m_SpE{};
    QSpinBox* m_FROMtr = nullptr;
    QSpinBox* m_TOtr = nullptr;
    SwitchPair m_order;
    QSlider* m_CDfade = nullptr;
    int m_red = -2;
    bool m_loading = false;
};

} // namespace veltra::playout
