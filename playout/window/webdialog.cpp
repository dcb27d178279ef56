/*
 * Builds and runs the Status page dialog. The constructor places three group boxes at fixed
 * geometry: serving, token and login link. showEvent reloads the settings and the token from the
 * files each time the dialog opens. The click handlers change only four members (m_stored,
 * m_pending, m_remove, m_tokenRefused), then call showToken and showWarning to redraw the labels
 * from them. confirmClick checks the address and token rule, writes radio.ini's section, then
 * web.token, then closes through DialogFrame and passes the settings to `applied`.
 */
#include "playout/window/webdialog.h"

#include "common/ini.h"
#include "manual/helpwindow.h"
#include "playout/window/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace veltra::playout {

namespace {

QLabel* label(QWidget* parent, const QString& text, const QRect& r) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& r) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(r);
    return b;
}

// A read-only field for text the operator copies out (the new token, the login link); it can be
// selected but not edited.
QLineEdit* shownText(QWidget* parent, const char* name, const QRect& r) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(r);
    e->setReadOnly(true);
    return e;
}

} // namespace

TwebSET::TwebSET(QString iniPath, QString folder, Prompts& prompts, QWidget* parent)
    : DialogFrame("webSET", QStringLiteral("Status page"), QSize(470, 446), parent),
      m_iniPath(std::move(iniPath)), m_folder(std::move(folder)), m_prompts(prompts) {
    titleButtons("SpeedButton1", QStringLiteral("Cancel and Exit"), "SpeedButton2",
                 QStringLiteral("Confirm changes and exit"));

    auto* serve = new QGroupBox(QStringLiteral("Serving"), this);
    serve->setGeometry(8, 30, 454, 104);
    m_enabled = new QCheckBox(QStringLiteral("Serve the status page and its API"), serve);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    m_enabled->setGeometry(8, 20, 430, 22);
    label(serve, QStringLiteral("Address"), QRect(8, 48, 60, 22));
    m_address = new QLineEdit(serve);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setGeometry(70, 48, 230, 22);
    m_address->setToolTip(QStringLiteral("127.0.0.1: this computer only; 0.0.0.0: every network of this computer"));
    label(serve, QStringLiteral("Port"), QRect(312, 48, 36, 22));
    m_port = new QSpinBox(serve);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(1, 65535);
    m_port->setGeometry(350, 48, 96, 22);
    m_warning = label(serve, {}, QRect(8, 74, 438, 26));
    m_warning->setObjectName(QStringLiteral("warning"));
    m_warning->setWordWrap(true);
    // Only the address changes the warning, so only its edits re-run showWarning; the port does
    // not affect it.
    connect(m_address, &QLineEdit::textChanged, this, [this] { showWarning(); });

    auto* token = new QGroupBox(QStringLiteral("Token (other computers)"), this);
    token->setGeometry(8, 140, 454, 116);
    m_tokenState = label(token, {}, QRect(8, 20, 438, 22));
    m_tokenState->setObjectName(QStringLiteral("tokenstate"));
    m_tokenShown = shownText(token, "tokenshown", QRect(8, 46, 438, 22));
    // A monospace font keeps look-alike token characters apart.
    m_tokenShown->setFont(QFont(QStringLiteral("monospace")));
    connect(button(token, "newtoken", QStringLiteral("New token"), QRect(8, 84, 140, 24)), &QPushButton::clicked,
            this, &TwebSET::newTokenClick);
    m_removeToken = button(token, "removetoken", QStringLiteral("Remove token"), QRect(156, 84, 140, 24));
    connect(m_removeToken, &QPushButton::clicked, this, &TwebSET::removeTokenClick);
    connect(button(token, "copytoken", QStringLiteral("Copy"), QRect(304, 84, 142, 24)), &QPushButton::clicked,
            this, [this] {
                // An empty field leaves the clipboard as it was rather than clearing it.
                if (!m_tokenShown->text().isEmpty()) QApplication::clipboard()->setText(m_tokenShown->text());
            });

    auto* login = new QGroupBox(QStringLiteral("Login link for a browser"), this);
    login->setGeometry(8, 262, 454, 106);
    label(login,
          QStringLiteral("Opens the page once in a browser, within 10 minutes, without typing the token. "
                         "Made by the page as it is served now."),
          QRect(8, 18, 438, 34))
        ->setWordWrap(true);
    m_link = shownText(login, "link", QRect(8, 52, 438, 22));
    connect(button(login, "makelink", QStringLiteral("Make a login link"), QRect(8, 78, 200, 24)),
            &QPushButton::clicked, this, &TwebSET::makeLinkClick);
    connect(button(login, "copylink", QStringLiteral("Copy"), QRect(216, 78, 100, 24)), &QPushButton::clicked,
            this, [this] {
                if (!m_link->text().isEmpty()) QApplication::clipboard()->setText(m_link->text());
            });

    auto* help = new QLabel(QStringLiteral("<a href=\"web.html\">Help: the status page and its API</a>"), this);
    help->setObjectName(QStringLiteral("help"));
    help->setGeometry(8, 372, 454, 20);
    // The link's href, "web.html", is the page name passed to the help window.
    connect(help, &QLabel::linkActivated, this, [this](const QString& page) { manual::showHelp(this, page); });
    // Shows read errors from showEvent and errors from making a link; each new message replaces
    // the last.
    m_problem = label(this, {}, QRect(8, 394, 454, 48));
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
}

void TwebSET::showEvent(QShowEvent* event) {
    // What the files hold now is what the dialog shows; nothing is written before Confirm.
    QString problem;
    web::WebSettings settings;
    try {
        // If the section cannot be read, `settings` keeps its defaults and those defaults are
        // shown, with the error below.
        settings = web::readWebSettings(IniFile(m_iniPath));
    } catch (const IniError& e) {
        problem = QString::fromStdString(e.what());
    }
    QString tokenProblem;
    m_stored = web::readWebToken(m_folder, &tokenProblem);
    m_tokenRefused = !tokenProblem.isEmpty();
    // A token problem replaces an ini problem, so only one message shows at a time.
    if (m_tokenRefused) problem = tokenProblem;
    // Resetting these throws away a new token or a removal chosen in an earlier opening that was
    // cancelled.
    m_pending.clear();
    m_remove = false;
    m_enabled->setChecked(settings.enabled);
    m_address->setText(settings.address);
    m_port->setValue(settings.port);
    m_link->clear();
    m_problem->setText(problem);
    showToken();
    showWarning();
    DialogFrame::showEvent(event);
}

void TwebSET::showToken() {
    m_tokenShown->setText(QString::fromLatin1(m_pending));
    m_tokenShown->setVisible(!m_pending.isEmpty());
    QString state;
    // The order sets priority: a pending token wins, then a chosen removal or no token file, then
    // a refused file, and only then the stored token's first four characters.
    if (!m_pending.isEmpty())
        state = QStringLiteral("New token, kept on Confirm: copy it now, it is not shown again.");
    else if (m_remove || (m_stored.isEmpty() && !m_tokenRefused))
        state = QStringLiteral("No token: only this computer may ask.");
    else if (m_tokenRefused)
        state = QStringLiteral("web.token is refused (see below): make a new token.");
    else
        state = QStringLiteral("A token is stored (it begins %1…).").arg(QString::fromLatin1(m_stored.left(4)));
    m_tokenState->setText(state);
    // Remove is enabled only when there is something to remove (a stored, pending or refused
    // token) and removal is not already chosen.
    m_removeToken->setEnabled(!m_remove && (!m_stored.isEmpty() || !m_pending.isEmpty() || m_tokenRefused));
}

void TwebSET::showWarning() {
    // QHostAddress parses addresses only and does not resolve names, so "localhost" or an empty
    // field is null and gets the red "no address" text.
    const QHostAddress address(m_address->text().trimmed());
    // A pending token counts, and so does a stored one unless removal was chosen; a refused file
    // still counts here but not in confirmClick.
    const bool token = !m_pending.isEmpty() || (!m_remove && !m_stored.isEmpty());
    QString text;
    if (address.isNull())
        text = QStringLiteral("This is no address (127.0.0.1, 0.0.0.0 or an address of this computer).");
    else if (!address.isLoopback())
        text = token ? QStringLiteral("Other computers may ask, with the token or a login link.")
                     : QStringLiteral("Other computers could ask: this address needs a token.");
    m_warning->setText(text);
    // Red only when the text is not an address, or when it is reachable from other computers with
    // no token; a loopback address shows no text at all.
    m_warning->setStyleSheet(address.isNull() || (!address.isLoopback() && !token)
                                 ? QStringLiteral("color: #b00000")
                                 : QString());
}

void TwebSET::newTokenClick() {
    // Choosing a new token cancels a chosen removal; nothing reaches web.token until Confirm.
    m_pending = web::newWebToken();
    m_remove = false;
    showToken();
    showWarning();
}

void TwebSET::removeTokenClick() {
    // Removal is written on Confirm as an empty token passed to writeWebToken.
    m_pending.clear();
    m_remove = true;
    showToken();
    showWarning();
}

void TwebSET::makeLinkClick() {
    QString error;
    // With no makeLink set, or when it returns empty without an error, the generic "not served"
    // message is shown instead.
    const QString link = makeLink ? makeLink(&error) : QString();
    if (link.isEmpty() && error.isEmpty())
        error = QStringLiteral("The status page is not served: the link would lead nowhere.");
    m_link->setText(link);
    m_link->setCursorPosition(0); // the address shows first
    m_problem->setText(error);
}

void TwebSET::confirmClick() {
    web::WebSettings settings;
    settings.enabled = m_enabled->isChecked();
    settings.address = m_address->text().trimmed();
    settings.port = m_port->value();
    // Unlike showWarning, a refused web.token does not count as a token here, so Confirm asks for
    // a new one.
    const bool token = !m_pending.isEmpty() || (!m_remove && !m_stored.isEmpty() && !m_tokenRefused);
    // Both checks apply only when serving is enabled, so a disabled page may keep any address
    // text.
    if (settings.enabled && QHostAddress(settings.address).isNull()) {
        m_prompts.warn(this, QStringLiteral("\"%1\" is no address.").arg(settings.address));
        return;
    }
    if (settings.enabled && !token && web::needsToken(settings)) {
        m_prompts.warn(this, QStringLiteral("The address %1 lets other computers ask: make a token first, or "
                                            "serve on 127.0.0.1.")
                                 .arg(settings.address));
        return;
    }
    // The ini section is written before the token file; if the token write then fails, the dialog
    // stays open with the section already written.
    try {
        IniFile ini(m_iniPath);
        web::writeWebSettings(ini, settings);
    } catch (const IniError& e) {
        m_prompts.warn(this, QString::fromStdString(e.what()));
        return;
    }
    if (!m_pending.isEmpty() || m_remove) {
        QString error;
        if (!web::writeWebToken(m_folder, m_pending, &error)) {
            m_prompts.warn(this, error);
            return;
        }
        // After a removal m_pending is empty, so m_stored becomes empty too, and reopening without
        // re-reading shows "No token".
        m_stored = m_pending;
        m_pending.clear();
        m_remove = false;
    }
    DialogFrame::confirmClick();
    if (applied) {
        // A non-empty result means the settings were written but could not be served as asked; the
        // warning goes to the parent window when there is one.
        const QString problem = applied(settings);
        if (!problem.isEmpty()) m_prompts.warn(parentWidget() ? parentWidget() : this, problem);
    }
}

} // namespace veltra::playout
