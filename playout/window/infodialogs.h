// The about box and the on-line help of playout (its links open the manual in the help window).
// Thread: GUI thread.
#pragma once

#include <QDialog>
#include <QString>

namespace veltra::playout {

// What the about box shows of this machine.
struct SystemFacts {
    QString version;
    QString userName;  // the user's full name, else the login name
    QString company;   // the operating system's name (/etc/os-release)
    QString processor; // the processor's vendor identification string
    qint64 memoryKb = 0;
    static SystemFacts read();
};

// The processor's vendor identification string ("GenuineIntel", "AuthenticAMD"...); empty when unknown.
QString cpuVendor();

class AboutBox final : public QDialog {
    Q_OBJECT
  public:
    AboutBox(const SystemFacts& facts, QWidget* parent = nullptr);
};

// The on-line help: six links, each to a page of the operator's manual, shown in the help window.
class OnlineHelp final : public QDialog {
    Q_OBJECT
  public:
    explicit OnlineHelp(QWidget* parent = nullptr);
    // The six links: their texts and pages.
    static const QList<std::pair<QString, QString>>& links();
};

} // namespace veltra::playout
