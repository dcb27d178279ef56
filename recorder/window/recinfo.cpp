#include "recorder/window/recinfo.h"

#include "manual/helpwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <pwd.h>
#include <unistd.h>

namespace veltra::rec {

namespace {

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString firstMatch(const QString& text, const QString& pattern) {
    const auto m = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

MachineFacts MachineFacts::read() {
    MachineFacts f;
    f.version = QCoreApplication::applicationVersion();
    if (const passwd* pw = getpwuid(getuid())) {
        f.userName = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (f.userName.isEmpty()) f.userName = QString::fromLocal8Bit(pw->pw_name);
    }
    f.company = firstMatch(readText(QStringLiteral("/etc/os-release")),
                           QStringLiteral("^PRETTY_NAME=\"?([^\"\\n]*)\"?$"));
    const QString cpu = readText(QStringLiteral("/proc/cpuinfo"));
    f.processor = firstMatch(cpu, QStringLiteral("^vendor_id\\s*:\\s*(.*)$"));
    if (f.processor.isEmpty()) f.processor = firstMatch(cpu, QStringLiteral("^model name\\s*:\\s*(.*)$"));
    f.memoryKb = firstMatch(readText(QStringLiteral("/proc/meminfo")), QStringLiteral("^MemTotal:\\s*(\\d+)"))
                     .toLongLong();
    return f;
}

RecorderAbout::RecorderAbout(const MachineFacts& facts, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About VELTRA"));
    setModal(true);
    constexpr int kWidth = 440, kValueLeft = 150, kValueWidth = kWidth - kValueLeft - 12;
    auto* name = new QLabel(QStringLiteral("VELTRA recorder"), this);
    name->setObjectName(QStringLiteral("ProductName"));
    QFont big = name->font();
    big.setPixelSize(20);
    big.setBold(true);
    name->setFont(big);
    name->setGeometry(12, 10, kWidth - 24, 30);
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("Version:"), facts.version},
        {QStringLiteral("User name:"), facts.userName},
        {QStringLiteral("Company:"), facts.company},
        {QStringLiteral("Processor type:"), facts.processor},
        {QStringLiteral("Total Memory:"), QStringLiteral("%1 KB").arg(facts.memoryKb)}};
    int y = 48;
    for (const auto& [label, value] : rows) {
        auto* l = new QLabel(label, this);
        l->setGeometry(12, y, kValueLeft - 16, 20);
        auto* v = new QLabel(value, this);
        v->setWordWrap(true);
        v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int height = std::max(20, v->heightForWidth(kValueWidth));
        v->setGeometry(kValueLeft, y + 2, kValueWidth, height);
        y += height + 2;
    }
    auto* panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setWordWrap(true);
    panel->setAlignment(Qt::AlignCenter);
    panel->setText(QStringLiteral("VELTRA recorder\nThis program created to record audio material for\nuse "
                                  "with VELTRA sound automation."));
    panel->setGeometry(12, y + 10, kWidth - 24, 80);
    y += 10 + 80 + 12;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry((kWidth - 80) / 2, y, 80, 28);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(kWidth, y + 28 + 12);
}

const QList<std::pair<QString, QString>>& RecorderHelp::links() {
    static const QList<std::pair<QString, QString>> l = {
        {QStringLiteral("Starting VELTRA"), QStringLiteral("starting.html")},
        {QStringLiteral("VELTRA sound automation Help"), QStringLiteral("playout.html")},
        {QStringLiteral("VELTRA recorder help"), QStringLiteral("recorder.html")},
        {QStringLiteral("VELTRA history help"), QStringLiteral("history.html")},
        {QStringLiteral("Updates"), QStringLiteral("updates.html")},
        {QStringLiteral("Contents of the manual"), QStringLiteral("index.html")}};
    return l;
}

RecorderHelp::RecorderHelp(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("On-Line Help"));
    setModal(true);
    setFixedSize(320, 230);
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
        connect(b, &QPushButton::clicked, this, [this, p = page] {
            accept();
            manual::showHelp(parentWidget() ? parentWidget() : this, p);
        });
        y += 30;
    }
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setGeometry(120, y + 4, 80, 26);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace veltra::rec
