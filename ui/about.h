// The about box's pieces and the on-line help that the programs share: what the box shows of this machine,
// its rows of names and values, its panel and OK button; and the list of links to the operator's manual
// (caption "On-Line Help"), each of which opens its page in the help window.
//
// Thread: GUI thread.
#pragma once

#include <QDialog>
#include <QList>
#include <QRect>
#include <QString>
#include <utility>

namespace veltra::ui {

// What the about box shows of this machine.
struct SystemFacts {
    QString version;   // the program's version
    QString userName;  // the user's full name, else the login name
    QString company;   // the operating system's name (/etc/os-release)
    QString processor; // the processor's vendor identification string
    qint64 memoryKb = 0;
    static SystemFacts read();
};

// The processor's vendor identification string ("GenuineIntel", "AuthenticAMD"...); empty when unknown.
QString cpuVendor();
// The processor's model name ("Intel(R) Core(TM) i5-8250U ..."); empty when unknown.
QString cpuModelName();

// The five rows "Version:" ... "Total Memory:" from `top` down: each name in a label at `nameLeft`
// (`nameWidth` wide), each value whole beside it at `valueLeft` (`valueWidth` wide, wrapped onto more
// lines when long; the rows below move down). Returns the first free line below the rows. The box's font
// is set before, as the values' heights follow it.
int addFactRows(QWidget* box, const SystemFacts& facts, int nameLeft, int nameWidth, int valueLeft,
                int valueWidth, int top);

// The framed panel `Panel1` with `text` centred in `geometry`, then the OK button centred across `width`
// at `okTop`, which closes the box; the box takes the width and ends `bottomMargin` below the button.
void finishAboutBox(QDialog* box, const QString& text, const QRect& geometry, int width, int okTop,
                    int bottomMargin);

// The on-line help: six links, each to a page of the operator's manual, shown in the help window.
class OnlineHelp : public QDialog {
    Q_OBJECT
  public:
    explicit OnlineHelp(QWidget* parent = nullptr);
    // The six links: their texts and pages.
    static const QList<std::pair<QString, QString>>& links();
};

} // namespace veltra::ui
