/*
 * Draws every button picture with QPainter as white strokes on a transparent 20 by 20 pixmap and
 * returns it as an icon; each ButtonPicture value has its own case in the switch, and nothing is
 * kept between calls.
 */
#include "history/window/icons.h"

#include <QPainter>
#include <QPixmap>

namespace veltra::hist {

QIcon buttonIcon(ButtonPicture picture) {
    // Every case draws in this 20 by 20 space, so all coordinates below lie between 0 and 20.
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    switch (picture) {
    case ButtonPicture::Search:
        p.drawEllipse(QRectF(3, 3, 10, 10));
        // The handle of the magnifier is thicker than the ring and has rounded ends.
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 12), QPointF(17, 17));
        break;
    case ButtonPicture::Save:
        p.setPen(QPen(Qt::white, 1.5));
        p.drawRect(QRectF(3, 3, 14, 14));
        p.fillRect(QRectF(6, 3, 8, 5), Qt::white);
        p.drawRect(QRectF(6, 11, 8, 6));
        break;
    case ButtonPicture::Print:
        p.setPen(QPen(Qt::white, 1.5));
        p.drawRect(QRectF(6, 2, 8, 5));
        p.drawRoundedRect(QRectF(2, 7, 16, 7), 2, 2);
        p.fillRect(QRectF(6, 12, 8, 6), Qt::white);
        break;
    case ButtonPicture::Help: {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case ButtonPicture::Minimise:
        p.drawLine(QPointF(4, 15), QPointF(16, 15));
        break;
    case ButtonPicture::Exit:
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
        break;
    }
    // Painting is ended before the pixmap is handed to QIcon, so the icon gets the finished
    // drawing.
    p.end();
    return QIcon(pm);
}

} // namespace veltra::hist
