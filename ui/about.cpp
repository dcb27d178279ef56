/*
 * Gathers what the about box shows of this machine from the password database and the text files
 * under /proc and /etc, and lays those facts out as rows of labels. It then adds the framed panel
 * and the OK button, which together fix the box's size. It also builds the on-line help's list of
 * link buttons. SystemFacts::read fills the fields that addFactRows turns into rows, and the box's
 * font must be set first because each value's height is measured with it; finishAboutBox comes
 * last, as the box's height follows from the OK button's place.
 */
#include "ui/about.h"

#include "manual/helpwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace veltra::ui {

namespace {

// An unreadable file gives an empty string, so field then finds nothing and returns empty too.
QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Returns the first capture group of the first match, trimmed. MultilineOption lets ^ and $ match
// at every line of the file rather than only at its ends.
QString field(const QString& text, const QString& pattern) {
    const auto m = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

QString cpuVendor() {
    return field(readText(QStringLiteral("/proc/cpuinfo")), QStringLiteral("^vendor_id\\s*:\\s*(.*)$"));
}

QString cpuModelName() {
    return field(readText(QStringLiteral("/proc/cpuinfo")), QStringLiteral("^model name\\s*:\\s*(.*)$"));
}

SystemFacts SystemFacts::read() {
    SystemFacts f;
    f.version = QCoreApplication::applicationVersion();
    // Null when the user has no entry, and the user name then stays empty.
    if (const passwd* pw = getpwuid(getuid())) {
        // Only the first comma-separated part of the GECOS field is kept, so "Full
        // Name,Room,Phone" gives "Full Name".
        f.userName = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (f.userName.isEmpty()) f.userName = QString::fromLocal8Bit(pw->pw_name);
    }
    f.company =
        field(readText(QStringLiteral("/etc/os-release")), QStringLiteral("^PRETTY_NAME=\"?([^\"\\n]*)\"?$"));
    f.processor = cpuVendor();
    // A missing line or unreadable file leaves an empty capture, which toLongLong turns into 0.
    f.memoryKb =
        field(readText(QStringLiteral("/proc/meminfo")), QStringLiteral("^MemTotal:\\s*(\\d+)")).toLongLong();
    return f;
}

int addFactRows(QWidget* box, const SystemFacts& facts, int nameLeft, int nameWidth, int valueLeft,
                int valueWidth, int top) {
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("Version:"), facts.version},
        {QStringLiteral("User name:"), facts.userName},
        {QStringLiteral("Company:"), facts.company},
        {QStringLiteral("Processor type:"), facts.processor},
        {QStringLiteral("Total Memory:"), QStringLiteral("%1 KB").arg(facts.memoryKb)}};
    // y moves down by each value's height plus 2, so five one-line rows starting at top 100 end at
    // 210.
    int y = top;
    for (const auto& [name, value] : rows) {
        auto* l = new QLabel(name, box);
        l->setGeometry(nameLeft, y, nameWidth, 20);
        auto* v = new QLabel(value, box);
        v->setWordWrap(true);
        v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Wrapped values grow taller than 20 and push the later rows down, while the names keep a
        // fixed height of 20.
        const int height = std::max(20, v->heightForWidth(valueWidth));
        v->setGeometry(valueLeft, y + 2, valueWidth, height);
        y += height + 2;
    }
    return y;
}

void finishAboutBox(QDialog* box, const QString& text, const QRect& geometry, int width, int okTop,
                    int bottomMargin) {
    auto* panel = new QLabel(box);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setWordWrap(true);
    panel->setAlignment(Qt::AlignCenter);
    panel->setText(text);
    panel->setGeometry(geometry);
    auto* ok = new QPushButton(QStringLiteral("OK"), box);
    ok->setObjectName(QStringLiteral("OKButton"));
    // Centred across the width: a box 400 wide puts the 80-wide button at x 160.
    ok->setGeometry((width - 80) / 2, okTop, 80, 28);
    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
    // The box ends bottomMargin below the 28-high button, so okTop 300 with a margin of 12 gives a
    // height of 340.
    box->setFixedSize(width, okTop + 28 + bottomMargin);
}

const QList<std::pair<QString, QString>>& OnlineHelp::links() {
    // Built once on the first call; this order is the order of the buttons and of their names
    // HyperLink1 to HyperLink6.
    static const QList<std::pair<QString, QString>> l = {
        {QStringLiteral("Starting VELTRA"), QStringLiteral("starting.html")},
        {QStringLiteral("VELTRA sound automation Help"), QStringLiteral("playout.html")},
        {QStringLiteral("VELTRA recorder help"), QStringLiteral("recorder.html")},
        {QStringLiteral("VELTRA history help"), QStringLiteral("history.html")},
        {QStringLiteral("Updates"), QStringLiteral("updates.html")},
        {QStringLiteral("Contents of the manual"), QStringLiteral("index.html")}};
    return l;
}

OnlineHelp::OnlineHelp(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("On-Line Help"));
    setModal(true);
    setFixedSize(320, 230);
    // Six buttons 30 apart from y 12 leave y at 192, so Close sits at 196 and ends at 222, inside
    // the fixed height of 230.
    int y = 12;
    int n = 0;
    for (const auto& [text, page] : links()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("HyperLink%1").arg(++n));
        b->setFlat(true);
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: #0645ad; text-decoration: underline; text-align: left; }"));
        b->setToolTip(QStringLiteral("Open the page in the help window"));
        b->setGeometry(12, y, 296, 26);
        // The list closes and the page opens over the window the help was asked from.
        connect(b, &QPushButton::clicked, this, [this, p = page] {
            accept();
            // Without a parent, the dialog itself is passed to the help window as its owner.
            manual::showHelp(parentWidget() ? parentWidget() : this, p);
        });
        y += 30;
    }
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setGeometry(120, y + 4, 80, 26);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace veltra::ui
