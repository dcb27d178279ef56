// The start-up splash of playout: the product's name, borderless and centred, shown while the main window
// and its dialogs are made; it closes as soon as the main window is shown, so nothing of it stays mapped
// behind the main window during the run.
// Thread: GUI thread.
#pragma once

#include <QLabel>
#include <memory>

namespace veltra::playout {

class Splash final : public QLabel {
    Q_OBJECT
  public:
    Splash();
    // Shows the splash and paints it at once (the main window takes a while to make).
    void showNow();
    // Closes the splash when `mainWindow` is shown (at once when it is shown already).
    void closeWhenShown(QWidget* mainWindow);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* m_mainWindow = nullptr;
};

} // namespace veltra::playout
