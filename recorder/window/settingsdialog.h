// The settings dialog `Tryumiseis` (caption "Settings", F11): the general settings (undo, ask, the
// drives for recordings, the external CD extraction program, the code page of ID3v1 tags) and the audio
// process settings (start on input signal, its sensitivity, automatic normalize and compress). "Confirm &
// exit" keeps the values, "Cancel settings & exit" puts back those held when the dialog was shown. The
// rest of the recorder reads the values from here, so a confirmed change takes effect at once.
// Thread: GUI thread.
#pragma once

#include "recorder/core/recordersettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace veltra::rec {

class RecorderPrompts;

class Tryumiseis final : public QDialog {
    Q_OBJECT
  public:
    Tryumiseis(RecorderPrompts& prompts, QWidget* parent = nullptr);

    // The drives listed (once, at start-up) and the settings shown.
    void setDrives(const QList<Drive>& drives);
    void load(const RecorderSettings& settings); // the dialog's part of the settings
    // `base` with the dialog's values put in (show file and ms are the window's).
    RecorderSettings values(RecorderSettings base) const;

    int exec() override; // notes the values, shows; Cancel puts them back
    void reject() override;

  public slots:
    void confirmClick();
    void cancelClick();
    void Edit1Click(); // the program chooser

  private:
    RecorderPrompts& m_prompts;
    QList<Drive> m_drives;
    RecorderSettings m_noted;
    QCheckBox* m_keepUNDO = nullptr;
    QCheckBox* m_askFIRST = nullptr;
    QListWidget* m_des = nullptr;
    QLineEdit* m_Edit1 = nullptr;
    QComboBox* m_tagCodePage = nullptr; // General Settings / tag code page
    QCheckBox* m_arec = nullptr;
    QSpinBox* m_sense = nullptr;
    QCheckBox* m_mnorm = nullptr;
    QCheckBox* m_mcomp = nullptr;
};

} // namespace veltra::rec
