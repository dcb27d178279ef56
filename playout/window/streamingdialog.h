// The Streaming dialog `TstreamSET`, opened from the Settings dialog: the internet streams of the station
// (up to four), each with its server, port, mount, user, password, format, bitrate, sample rate, name,
// genre, description and public flag, and whether commercials and jingles show their own title or the
// station's name. It reads radio.ini and stream.pass when it opens; Confirm writes the streams' sections of
// radio.ini and, when a password was typed, stream.pass (owner-only), then hands the settings to
// `applied`. Cancel changes nothing. A stored password is never shown: its field stays empty and says
// "stored"; typing replaces it.
// Thread: GUI thread.
#pragma once

#include "audio/streamconfig.h"
#include "playout/window/dialogframe.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace veltra::playout {

class Prompts;

class TstreamSET final : public DialogFrame {
    Q_OBJECT
  public:
    // iniPath: radio.ini; folder: the installation folder (stream.pass).
    TstreamSET(QString iniPath, QString folder, Prompts& prompts, QWidget* parent = nullptr);

    // Called after Confirm with what was written.
    std::function<void(const audio::StreamingSettings&)> applied;

    const audio::StreamingSettings& shown() const { return m_work; }
    void confirmClick() override;
    void addClick();
    void removeClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void load(int index); // the fields from stream index
    void store();         // the fields into the current stream
    void fillChooser();
    void formatChanged();

    QString m_iniPath, m_folder;
    Prompts& m_prompts;
    audio::StreamingSettings m_work;
    QStringList m_passwords, m_typed; // stored; typed in this session (empty: unchanged)
    bool m_passRefused = false;       // stream.pass could not be used: it is only written anew when
                                      // every stream's password is typed
    int m_current = -1;
    bool m_loading = false;

    QComboBox* m_chooser = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QWidget* m_fields = nullptr;
    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_server = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_mount = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QComboBox* m_format = nullptr;
    QComboBox* m_bitrate = nullptr;
    QComboBox* m_rate = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_genre = nullptr;
    QLineEdit* m_description = nullptr;
    QCheckBox* m_public = nullptr;
    QCheckBox* m_breakTitles = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace veltra::playout
