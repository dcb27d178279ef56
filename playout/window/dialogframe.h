// The frame the playout dialogs share: a fixed, modal, screen-centred dialog with the two title-bar
// buttons "Cancel and Exit" and "Confirm changes and exit" (hints as each dialog words them).
// Thread: GUI thread.
#pragma once

#include <QDialog>

class QToolButton;

namespace veltra::playout {

class DialogFrame : public QDialog {
    Q_OBJECT
  public:
    DialogFrame(const char* name, const QString& caption, QSize size, QWidget* parent);

  public slots:
    virtual void cancelClick();  // puts the remembered values back, closes
    virtual void confirmClick(); // closes; the values stay

  protected:
    // The title-bar buttons, named and hinted as the dialog wants them.
    void titleButtons(const char* cancelName, const QString& cancelHint, const char* confirmName,
                      const QString& confirmHint);
    void keyPressEvent(QKeyEvent* event) override; // Esc cancels
};

} // namespace veltra::playout
