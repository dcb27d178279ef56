/*
 * Converts packed colour values to QColor, builds the DejaVu Sans fonts the windows use, loads
 * pictures or paints their fallback text, and makes the tool buttons, switch pairs and switch
 * colours. A switch pair is two buttons at one geometry whose visibility show() sets together, so
 * after switchPair() returns only the first is seen. TwoDigitSpin widens its range by one at each
 * end and turns any value past an end into the opposite end, which makes the arrows wrap.
 */
#include "playout/window/looks.h"

#include "common/openfile.h"
#include "common/text.h"
#include "ui/frame.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

namespace veltra::playout {

QColor winColour(quint32 bgr) {
    // The low byte is red, the next green and the third blue, so kMarkColour 255 gives QColor(255,
    // 0, 0).
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QFont uiFont(int pixelSize, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QPixmap pictureOrText(const QString& path, const QString& fallback, QSize size, QString* error) {
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // Through a file opened as a plain file: a FIFO or a device in its place is never waited on.
        QFile file;
        QString why;
        if (openRegularForReading(file, path, &why)) {
            QImageReader reader(&file);
            const QImage image = reader.read();
            if (!image.isNull()) return QPixmap::fromImage(image);
            why = reader.errorString();
        }
        // Here why holds either the failure from opening the file or the reader's error string; an
        // empty path never touches error.
        if (error) *error = QStringLiteral("%1: %2").arg(path, why);
    } else if (error && !path.isEmpty()) {
        *error = QStringLiteral("%1: the file does not exist").arg(path);
    }
    QPixmap p(size);
    p.fill(QColor(0, 40, 90));
    QPainter painter(&p);
    painter.setPen(QColor(255, 210, 0));
    // The font starts at a third of the height, at least 8 pixels, and shrinks one pixel at a time
    // until the text fits the width less 8, stopping at 8; for a 154 by 53 picture it starts at 17
    // pixels.
    int px = std::max(8, size.height() / 3);
    while (px > 8 && QFontMetrics(uiFont(px, true)).horizontalAdvance(fallback) > size.width() - 8)
        --px;
    painter.setFont(uiFont(px, true));
    painter.drawText(p.rect(), Qt::AlignCenter, fallback);
    return p;
}

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        const QRect& geometry) {
    QToolButton* b = ui::toolButton(parent, name, text, hint, geometry); // keys belong to the key handler
    b->setFont(uiFont(10, true));
    return b;
}

void SwitchPair::show(bool firstShown) const {
    first->setVisible(firstShown);
    second->setVisible(!firstShown);
}

bool SwitchPair::firstShown() const {
    // isHidden reflects only an explicit hide, so this answers correctly before the window is
    // shown, when isVisible would be false for both buttons.
    return !first->isHidden();
}

SwitchPair switchPair(QWidget* parent, const char* firstName, const QString& firstText,
                      const QString& firstHint, const char* secondName, const QString& secondText,
                      const QString& secondHint, const QRect& geometry) {
    SwitchPair p{toolButton(parent, firstName, firstText, firstHint, geometry),
                 toolButton(parent, secondName, secondText, secondHint, geometry)};
    p.show(true);
    return p;
}

QColor switchBackground(SwitchLook look) {
    // The green is dark enough for its white text to read at 5.5:1.
    return look == SwitchLook::Running ? QColor(0x13, 0x7a, 0x2c) : QColor(0xff, 0xc0, 0x00);
}

QColor switchTextColour(SwitchLook look) {
    return look == SwitchLook::Running ? QColor(Qt::white) : QColor(Qt::black);
}

void setSwitchLook(QToolButton* button, SwitchLook look) {
    const QColor back = switchBackground(look);
    // The border and the pressed background both use the background darkened by the factor 160.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 3px; } QToolButton:pressed { background: %3; }")
                              .arg(back.name(), switchTextColour(look).name(), back.darker(160).name()));
}

TwoDigitSpin::TwoDigitSpin(int low, int high, QWidget* parent) : QSpinBox(parent), m_low(low), m_high(high) {
    // For minutes (0, 59): up from 59 reaches 60 and the handler sets 0; down from 0 reaches -1
    // and becomes 59. The setValue inside re-emits valueChanged with an in-range value, which the
    // handler leaves alone.
    setRange(low - 1, high + 1);
    connect(this, &QSpinBox::valueChanged, this, [this](int v) {
        if (v > m_high)
            setValue(m_low);
        else if (v < m_low)
            setValue(m_high);
    });
}

QString TwoDigitSpin::twoDigits() const {
    return textFromValue(value());
}

void TwoDigitSpin::setTwoDigits(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    setValue(ok ? v : m_low);
}

QString TwoDigitSpin::textFromValue(int value) const {
    return DO2str(QString::number(value));
}

} // namespace veltra::playout
