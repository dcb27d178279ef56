// The history viewer TForm1: the date picker `apo`, the kind check boxes `mus`, `adv`, `jin`, the list
// `lista` of executed tracks and the buttons Search, Save (export), Print, Minimise and Exit. The window
// shows and forwards; the rows, the report pages and the export file come from HistorySession.
// Thread: GUI thread.
#pragma once

#include "history/model/historysession.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QToolButton;

namespace veltra::hist {

// What the window asks of the operator and the system; replaced in tests.
class ViewerPrompts {
  public:
    virtual ~ViewerPrompts() = default;
    // The diskette prompt; true for OK.
    virtual bool confirmExport(QWidget* parent, const QString& text);
    // A folder for exports (when no removable medium is mounted, or when the operator picks another
    // folder in the window); empty when the operator cancels.
    virtual QString askExportFolder(QWidget* parent);
    // A PDF file to save the report in when no printer is installed; empty when declined.
    virtual QString askPdfFile(QWidget* parent, const QString& suggestedName);
    virtual void warn(QWidget* parent, const QString& text);
    // The mounted volumes the export folder is chosen from.
    virtual QList<Volume> volumes();
    // The system's default printer; empty when none is installed.
    virtual QString printerName();
};

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    TForm1(HistorySession& session, std::function<QDate()> today, std::unique_ptr<ViewerPrompts> prompts = {},
           QWidget* parent = nullptr);
    ~TForm1() override;

    QString shelp(int index) const; // a line of the string table ListBox2

    KindSelection selection() const;
    QStringList rows() const;     // the lines of `lista`
    QString statusText() const;   // where the last export or PDF went
    QString exportFolder() const; // where the next export goes; empty when no folder is known yet

  public slots:
    void CREATEq();           // Search: rebuilds `lista`
    void SpeedButton4Click(); // Save: the export file
    void SpeedButton3Click(); // Print
    // The export choice `exportTo`: the operator took item `index` (the last one asks for a folder).
    void exportToActivated(int index);

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void FormActivate();
    void buildControls();
    QToolButton* button(const char* name, int x, const QString& hint, const QIcon& icon);
    void setStatus(const QString& text);
    // Lists the folders the export can go to now, keeping the operator's own choice while it is there.
    void refreshExportChoice();
    // Asks for a folder and remembers it; false when cancelled. `operatorsChoice`: picked in the export
    // choice, so it stays chosen while a removable medium comes and goes; otherwise (asked at an export
    // with no folder known) it is the remembered folder, which a medium put in later goes before.
    bool pickExportFolder(bool operatorsChoice);

    HistorySession& m_session;
    std::function<QDate()> m_today;
    std::unique_ptr<ViewerPrompts> m_prompts;
    bool m_activated = false;

    QCheckBox *m_mus = nullptr, *m_adv = nullptr, *m_jin = nullptr; // the kinds shown
    QDateEdit* m_apo = nullptr;
    QListWidget *m_lista = nullptr, *m_listBox1 = nullptr, *m_listBox2 = nullptr;
    QLabel* m_status = nullptr;
    QComboBox* m_exportTo = nullptr;
    QString m_exportChosen;       // the folder the operator took in the window; empty: the usual choice
    QString m_exportUnremembered; // a folder picked that radio.ini could not keep
};

} // namespace veltra::hist
