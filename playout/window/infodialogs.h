// The about box and the on-line help of playout.
// Thread: GUI thread.
#pragma once

#include <QDialog>
#include <QString>

namespace veltra::playout {

class Prompts;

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

class OnlineHelp final : public QDialog {
    Q_OBJECT
  public:
    OnlineHelp(Prompts& prompts, QWidget* parent = nullptr);
    // The six links: their texts and addresses.
    static const QList<std::pair<QString, QString>>& links();
};

} // namespace veltra::playout
