// The Status page dialog `TwebSET`, opened from the Settings dialog: whether playout serves the status
// page and its API, on which address and port, the token other computers need, and one-time login links
// for a browser. It reads radio.ini's [Web] and web.token when it opens; Confirm writes the section and,
// when a new token was made or the token removed, web.token (owner-only), then hands the settings to
// `applied`, which serves them at once. Cancel changes nothing.
//
// A new token is shown in full only until Confirm, so that it can be copied into the programs that ask;
// a stored token is never shown again (only its first four characters, to tell it). A login link is made
// by the running server (`makeLink`) and shown until the dialog closes.
// Thread: GUI thread.
#pragma once

#include "playout/web/stationweb.h"
#include "playout/window/dialogframe.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace veltra::playout {

class Prompts;

class TwebSET final : public DialogFrame {
    Q_OBJECT
  public:
    // iniPath: radio.ini; folder: the installation folder (web.token).
    TwebSET(QString iniPath, QString folder, Prompts& prompts, QWidget* parent = nullptr);

    // Called after Confirm with what was written; returns why the page cannot be served as asked (empty
    // when it is).
    std::function<QString(const web::WebSettings&)> applied;
    // Makes a one-time login link on the running server; empty with `error` set when none can be made.
    std::function<QString(QString* error)> makeLink;

    void confirmClick() override;
    void newTokenClick();
    void removeTokenClick();
    void makeLinkClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showToken();
    void showWarning();

    QString m_iniPath, m_folder;
    Prompts& m_prompts;
    QByteArray m_stored;  // the token web.token holds (never shown)
    QByteArray m_pending; // a new token, written on Confirm
    bool m_remove = false;
    bool m_tokenRefused = false;

    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_address = nullptr;
    QSpinBox* m_port = nullptr;
    QLabel* m_tokenState = nullptr;
    QLineEdit* m_tokenShown = nullptr;
    QPushButton* m_removeToken = nullptr;
    QLineEdit* m_link = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace veltra::playout
