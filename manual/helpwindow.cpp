/*
 * Shows the installed HTML manual in one shared window. manualFolder finds the pages, and
 * HelpWindow shows them in a QTextBrowser with Contents, Back, Forward and Close. showPage takes a
 * file name that may carry a "#place" after it. showHelp creates the single window on its first
 * call and, on later calls, moves it over whichever window asks. setHelpPage stores a page on a
 * window and installs one application-wide filter, on its first call, that turns F1 into showHelp.
 */
#include "manual/helpwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace veltra::manual {

namespace {
const QString kContents = QStringLiteral("index.html");
}

// The folder beside the program is tried first, then share/veltra/manual. The first one holding
// index.html wins, and its canonical path removes the "..".
QString manualFolder() {
    const QString programs = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {programs + QStringLiteral("/manual"), programs + QStringLiteral("/../share/veltra/manual")}) {
        if (QFileInfo::exists(candidate + QLatin1Char('/') + kContents))
            return QDir(candidate).canonicalPath();
    }
    return {};
}

HelpWindow::HelpWindow(const QString& folder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_folder(folder) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("VELTRA help"));
    resize(720, 560);
    const auto button = [this](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    auto* contents = button("contents", QStringLiteral("Contents"), QStringLiteral("The manual's contents"));
    m_back = button("back", QStringLiteral("Back"), QStringLiteral("The page before (Alt+Left)"));
    m_forward = button("forward", QStringLiteral("Forward"), QStringLiteral("The next page (Alt+Right)"));
    auto* close = button("close", QStringLiteral("Close"), QStringLiteral("Close the help (Esc)"));
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("page"));
    m_browser->setOpenExternalLinks(false);
    // Relative names in the pages resolve inside the manual folder.
    m_browser->setSearchPaths({folder});
    QFont font = m_browser->font();
    font.setPixelSize(15);
    m_browser->setFont(font);

    auto* bar = new QHBoxLayout;
    for (QToolButton* b : {contents, m_back, m_forward})
        bar->addWidget(b);
    bar->addStretch();
    bar->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_browser);

    // Both stay off until the browser reports history through backwardAvailable and
    // forwardAvailable.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(contents, &QToolButton::clicked, this, [this] { showPage(kContents); });
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QWidget::setEnabled);
    // The title follows the page shown, and falls back to the plain title when the page has none.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("VELTRA help")
                                       : QStringLiteral("VELTRA help: %1").arg(title));
    });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

void HelpWindow::showPage(const QString& page) {
    // "playout.html#keys" splits into file "playout.html" and place "keys"; without a '#' the
    // place is empty.
    const QString file = page.section(QLatin1Char('#'), 0, 0);
    const QString place = page.section(QLatin1Char('#'), 1);
    const QString path = QDir(m_folder).filePath(file);
    // An empty folder is refused on its own, because QDir("") would look the file up relative to
    // the current folder.
    if (m_folder.isEmpty() || !QFileInfo(path).isFile()) {
        // Said in the window itself: the operator sees what is missing and where it was looked for.
        m_browser->setHtml(
            QStringLiteral("<h2>The manual's page is not installed</h2><p>The page "
                           "<b>%1</b> was not found in the folder <b>%2</b>. The pages are "
                           "installed in a folder named manual beside the program.</p>")
                .arg(file.toHtmlEscaped(), QDir::toNativeSeparators(m_folder).toHtmlEscaped()));
        return;
    }
    QUrl url = QUrl::fromLocalFile(path);
    // The fragment makes the browser scroll to that anchor in the page.
    if (!place.isEmpty()) url.setFragment(place);
    m_browser->setSource(url);
}

QString HelpWindow::currentPage() const {
    const QUrl source = m_browser->source();
    if (source.isEmpty()) return {};
    // Only the file name is kept, so "/opt/x/manual/playout.html#keys" gives "playout.html#keys",
    // the same form that showPage accepts.
    const QString name = QFileInfo(source.path()).fileName();
    return source.hasFragment() ? name + QLatin1Char('#') + source.fragment() : name;
}

namespace {
// QPointer turns null when the window is deleted, so helpWindow then returns null and the next
// showHelp builds a new window.
QPointer<HelpWindow> g_window; // GUI thread only
} // namespace

HelpWindow* helpWindow() {
    return g_window.data();
}

namespace {
// F1 pressed in a window that has a page (its property "helpPage"), wherever the focus is in it.
class HelpKey final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every other event and key passes through untouched.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* window = widget ? widget->window() : nullptr;
        const QString page = window ? window->property("helpPage").toString() : QString();
        // F1 in a window with no page set is passed on to the widget as usual.
        if (page.isEmpty()) return false;
        showHelp(window, page);
        // Returning true consumes the F1 so the focused widget never sees it.
        return true;
    }
};
} // namespace

void setHelpPage(QWidget* window, const QString& page) {
    // The filter is created and installed only on the first call. It is parented to the
    // application object, so a QCoreApplication must already exist.
    static HelpKey* key = nullptr;
    if (key == nullptr) {
        key = new HelpKey(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(key);
    }
    window->setProperty("helpPage", page);
}

HelpWindow& showHelp(QWidget* over, const QString& page) {
    // The help is owned by the asking widget's top-level window; a null `over` leaves it without
    // an owner.
    QWidget* owner = over ? over->window() : nullptr;
    HelpWindow* window = g_window.data();
    if (window == nullptr) {
        window = new HelpWindow(manualFolder(), owner);
        g_window = window;
    } else if (window->parentWidget() != owner) {
        // Over the window that asks, so that the help can be read and used while a modal dialog is open.
        const QRect place = window->geometry();
        // setParent hides the widget and may move it, so the old geometry is put back, and show()
        // below makes it visible again.
        window->setParent(owner, Qt::Window);
        window->setGeometry(place);
    }
    // The page is loaded before the window is shown and raised.
    window->showPage(page);
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

} // namespace veltra::manual
