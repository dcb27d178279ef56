// The operator's manual inside the programs: its pages are HTML files kept in manual/pages of the
// repository and installed beside the programs (a folder "manual" next to each program, or
// share/veltra/manual beside the programs' bin folder). The help window shows them with no browser and
// no network; the links between pages, Back, Forward and Contents work inside it.
// Thread: GUI thread.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace veltra::manual {

// The folder that holds the installed pages; empty when none is found.
QString manualFolder();

// The window of the manual. A page is named by its file ("playout.html") and may carry a place in it
// ("playout.html#keys").
class HelpWindow final : public QWidget {
    Q_OBJECT
  public:
    explicit HelpWindow(const QString& folder, QWidget* parent = nullptr);
    void showPage(const QString& page);
    QString currentPage() const; // the file name of the page shown, with its place
    QTextBrowser* browser() const { return m_browser; }

  private:
    QString m_folder;
    QTextBrowser* m_browser = nullptr;
    QToolButton *m_back = nullptr, *m_forward = nullptr;
};

// The program's one help window, opened on `page` over the window of `over` (so that it can be used
// while a modal dialog is open) and brought to the front.
HelpWindow& showHelp(QWidget* over, const QString& page);
// The program's help window; null before the first showHelp().
HelpWindow* helpWindow();

// F1 anywhere in `window` opens `page` (the page is kept in the window's property "helpPage"; one filter
// of the application's key presses serves every window).
void setHelpPage(QWidget* window, const QString& page);

} // namespace veltra::manual
