#include "ui/qt/Icons.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace {

// A unit's front panel with a download arrow coming into it, in the given accent colour.
QPixmap drawIcon(const QColor& accent) {
    QPixmap pixmap(kIconPixels, kIconPixels);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // The unit: a dark box with a display window and a knob.
    p.setPen(QPen(QColor(20, 24, 32), 1));
    p.setBrush(QColor(52, 58, 72));
    p.drawRoundedRect(QRectF(1.5, 17.5, 29, 13), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(accent.lighter(150));
    p.drawRect(QRectF(5, 21, 13, 5));
    p.setBrush(QColor(200, 204, 212));
    p.drawEllipse(QPointF(24.5, 24), 3, 3);

    // The arrow bringing new firmware down into it.
    QPainterPath arrow;
    arrow.moveTo(12, 1);
    arrow.lineTo(20, 1);
    arrow.lineTo(20, 8);
    arrow.lineTo(26, 8);
    arrow.lineTo(16, 17);
    arrow.lineTo(6, 8);
    arrow.lineTo(12, 8);
    arrow.closeSubpath();
    p.setPen(QPen(accent.darker(160), 1));
    p.setBrush(accent);
    p.drawPath(arrow);
    return pixmap;
}

}  // namespace

QPixmap Icon133() {
    return drawIcon(QColor(40, 110, 200));
}

QPixmap Icon134() {
    return drawIcon(QColor(40, 160, 90));
}
