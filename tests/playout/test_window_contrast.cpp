// What an operator reads: every text of the on-air window stands out from what is behind it by a contrast
// of at least 4.5:1, measured on the window's picture (the colour behind each text is the one most of its
// box shows, the text's colour the one that differs most from it), as the relative luminance of sRGB
// colours defines contrast. Disabled controls are left out: their dimness says that they do nothing now.
#include "windowfixture.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

namespace veltra::playout::test {
namespace {

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in `box` of the picture: its most common colour against the colour farthest
// from it.
double textContrast(const QImage& shot, const QRect& box) {
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb behind = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            behind = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(behind, it.key()));
    return best;
}

QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->pixmap().isNull() ? l->text() : QString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

TEST(Contrast, EveryTextOfTheWindowReadsAtFourAndAHalfToOne) {
    WindowStation s;
    s.standard();
    Tmainform& form = s.open(at(10, 1));
    s.run(3000);
    form.resize(form.size());
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.devicePixelRatio(), 1.0);
    int measured = 0;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        const QString text = textOf(w).trimmed();
        if (text.isEmpty() || !w->isVisibleTo(&form) || !w->isEnabled()) continue;
        // Inside its frame: a frame's line is no text.
        const int inset = w->width() > 12 ? 2 : 0; // a narrow label (a colon) is all text
        QRect box = QRect(w->mapTo(&form, QPoint(0, 0)), w->size()).adjusted(inset, 2, -inset, -2) & shot.rect();
        // A part hidden by another widget is not what the operator reads here.
        if (box.isEmpty() || form.childAt(box.center()) != w) continue;
        ++measured;
        EXPECT_GE(textContrast(shot, box), 4.5)
            << "\"" << text.toStdString() << "\" (" << w->objectName().toStdString() << ") at "
            << box.x() << "," << box.y();
    }
    EXPECT_GT(measured, 20);
}

} // namespace
} // namespace veltra::playout::test
