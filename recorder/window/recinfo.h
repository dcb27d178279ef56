// The recorder's about box (caption "About VELTRA") and on-line help (caption "On-Line Help": five
// links to the manual's pages and a sixth to its contents, all shown in the help window).
// Thread: GUI thread.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <utility>

namespace veltra::rec {

// What the about box shows of this machine: the user's full name (else the login name), the operating
// system's name in place of the registered company, the processor's identification text, the total
// memory in kilobytes and the program's version.
struct MachineFacts {
    QString version;
    QString userName;
    QString company;
    QString processor;
    qint64 memoryKb = 0;
    static MachineFacts read();
};

class RecorderAbout final : public QDialog {
    Q_OBJECT
  public:
    RecorderAbout(const MachineFacts& facts, QWidget* parent = nullptr);
};

class RecorderHelp final : public QDialog {
    Q_OBJECT
  public:
    explicit RecorderHelp(QWidget* parent = nullptr);
    static const QList<std::pair<QString, QString>>& links(); // text, page
};

} // namespace veltra::rec
