// The settings dialogs of playout: the Settings dialog `TForm1` and, opened from it, the music program
// timer `TForm3` and the sound-card dialog `TcardSET` (the live-input dialog is extmix.h).
//
// Each dialog shows the engine's settings in its controls when it opens (that is what it remembers);
// Confirm puts the controls' values into the settings, Cancel leaves the settings as they were when the
// dialog opened. A dialog opened from the Settings dialog keeps its own values on its own Confirm, and
// the Settings dialog's Cancel still restores the values of the moment the Settings dialog opened.
// Thread: GUI thread.
#pragma once

#include "playout/engine/settings.h"
#include "playout/window/dialogframe.h"

#include <QPixmap>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QFrame;

namespace veltra::playout {

class Prompts;
class TwoDigitSpin;
class LoudnessBox;

// Music program timer.
class TForm3 final : public DialogFrame {
    Q_OBJECT
  public:
    TForm3(engine::PlayoutSettings& settings, QWidget* parent = nullptr);
    void confirmClick() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    engine::PlayoutSettings& m_settings;
    std::array<QCheckBox*, 2> m_on{}, m_off{};
    std::array<TwoDigitSpin*, 2> m_onH{}, m_onM{}, m_offH{}, m_offM{};
};

// Sound-card settings.
class TcardSET final : public DialogFrame {
    Q_OBJECT
  public:
    enum class Result { Cancelled, Confirmed, ChangedAndConfirmed };

    // `devices`: the output devices in the system's order; item 0 of the list is the system's default
    // output, under `defaultName`, the name the system gives it (a plain "System default output" when
    // it gives none).
    TcardSET(engine::PlayoutSettings& settings, const std::string& defaultName,
             std::vector<std::string> devices, QWidget* parent = nullptr);
    Result result() const { return m_result; }
    // The delay shown: the seconds from the output to the ear for these values (buffer size in bytes,
    // number of buffers), as the output and the sound server report it where they can. Without it, what
    // the output asks of the device for them.
    std::function<double(int bufferBytes, int buffers)> delayOf;
    QString delayText() const;
    void confirmClick() override;
    void cancelClick() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void sliderMoved();
    void showValues();

    engine::PlayoutSettings& m_settings;
    Result m_result = Result::Cancelled;
    bool m_changed = false;
    bool m_placing = false;
    int m_bufSize = 0, m_bufNum = 0;
    QLabel* m_BUFsize = nullptr;
    QLabel* m_BUFnum = nullptr;
    QLabel* m_milis = nullptr;
    QSlider* m_SIZEslide = nullptr;
    QSlider* m_BUFslide = nullptr;
    QComboBox* m_CALLback = nullptr;
    QComboBox* m_CARD = nullptr;
};

// The Settings dialog.
class TForm1 final : public DialogFrame {
    Q_OBJECT
  public:
    struct Dialogs {
        TForm3* timer = nullptr;
        TcardSET* card = nullptr;
        QDialog* live = nullptr;
        QDialog* streaming = nullptr;
        QDialog* web = nullptr;
    };
    TForm1(engine::PlayoutSettings& settings, Dialogs dialogs, Prompts& prompts, QWidget* parent = nullptr);

    // Called after confirmed sound-card changes that the operator wants applied now: stops playing,
    // resets the audio engine, applies the settings and restarts the tick. The panel "Please wait.
    // Settings in progress" is shown meanwhile.
    std::function<void()> restartAudio;
    // Called after Confirm when the pictures changed.
    std::function<void()> picturesChanged;

    // The three pictures as the dialog shows them (logo, commercials time, last commercial).
    QPixmap picture(int tag) const;
    QString picturePath(int tag) const { return m_paths[std::size_t(tag)]; }

    void confirmClick() override;
    void pictureClick(int tag);
    void soundCardClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void loadPicture(int tag, bool report);

    engine::PlayoutSettings& m_settings;
    Dialogs m_dialogs;
    Prompts& m_prompts;
    std::array<QString, 3> m_paths;
    std::array<QLabel*, 3> m_images{};
    QCheckBox* m_UNDO = nullptr;
    QCheckBox* m_MUstop = nullptr;
    QSpinBox* m_MAXsong = nullptr;
    QSpinBox* m_Shma = nullptr;
    QSpinBox* m_mixi = nullptr;
    QSpinBox* m_FDel = nullptr;
    QSpinBox* m_GDel = nullptr;
    QSpinBox* m_prin = nullptr;
    QFrame* m_Panel14 = nullptr;
    LoudnessBox* m_loudness = nullptr;
};

// The picture of a banner tag (0 logo, 1 commercials time, 2 last commercial) from its path, or the
// drawn fallback; `error` gets why a file could not be used.
QPixmap bannerPicture(int tag, const QString& path, QString* error = nullptr);

} // namespace veltra::playout
