/*
 * Paints the line pictures of the frames, menus and dialogs into transparent pixmaps with
 * QPainter. DrawPicture fits most pictures into a square box centred in the pixmap and strokes
 * them with a round-capped pen scaled to the size. DrawLayoutPicture draws a monitor outline and
 * fills the share that SetWindowLayout gives for a layout number.
 */
#include "frame_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "frame_geometry.h"

namespace dalmoset {

namespace {

// Traces sixteen sixteenth-turn arcs as straight chords, alternating outer and inner radius, so
// the jumps between radii form the flanks of eight teeth. The centre circle joins the same path,
// and the odd-even rule leaves it as a hole.
void DrawCog(QPainter& p, QRectF r, const QColor& colour) {
    const QPointF c = r.center();
    const qreal outer = r.width() * 0.46;
    const qreal inner = r.width() * 0.34;
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i - 0.5) * M_PI / teeth;
        const qreal a1 = (i + 0.5) * M_PI / teeth;
        const qreal radius = (i % 2 == 0) ? outer : inner;
        QPointF p0(c.x() + radius * qCos(a0), c.y() + radius * qSin(a0));
        QPointF p1(c.x() + radius * qCos(a1), c.y() + radius * qSin(a1));
        if (i == 0) path.moveTo(p0);
        else path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    path.addEllipse(c, r.width() * 0.14, r.width() * 0.14);
    path.setFillRule(Qt::OddEvenFill);
    p.fillPath(path, colour);
}

}  // namespace

QPixmap DrawPicture(Picture picture, QSize size, const QColor& colour) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal s = qMin(w, h);
    // Line pictures keep a margin so they sit in the middle of their slot.
    // Small buttons use more of their square, or their pictures shrink to a few pixels.
    const qreal fill = s <= 24 ? 0.72 : 0.44;
    const qreal margin = (1 - fill) / 2;
    // The box is a square of side s times fill, centred in the pixmap. Example: a 20 by 20 pixmap
    // gives a side of 14.4 at offset 2.8, and 40 by 40 gives 17.6 at 11.2.
    const QRectF box((w - s) / 2 + s * margin, (h - s) / 2 + s * margin, s * fill, s * fill);
    // At least 1.5 pixels wide: a 20-pixel picture gets 1.5 rather than 1.4, and a 40-pixel one
    // gets 2.8.
    QPen pen(colour, qMax<qreal>(1.5, s * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (picture) {
    case Picture::Menu:
        for (int i = 0; i < 3; ++i) {
            const qreal y = box.top() + box.height() * (0.15 + 0.35 * i);
            p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        }
        break;
    case Picture::Close:
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
        break;
    case Picture::Apply: {
        QPainterPath path;
        path.moveTo(box.left(), box.top() + box.height() * 0.55);
        path.lineTo(box.left() + box.width() * 0.38, box.bottom() - box.height() * 0.05);
        path.lineTo(box.right(), box.top() + box.height() * 0.1);
        p.drawPath(path);
        break;
    }
    case Picture::Cancel: {
        const QRectF ring = box.adjusted(-s * 0.06, -s * 0.06, s * 0.06, s * 0.06);
        p.drawEllipse(ring);
        // Half the ring width times about 1/√2 puts both ends of the slash on the ring at 45
        // degrees.
        const qreal d = ring.width() * 0.5 * 0.7071;
        p.drawLine(ring.center() + QPointF(-d, -d), ring.center() + QPointF(d, d));
        break;
    }
    case Picture::Minimize:
        p.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
        break;
    case Picture::Maximize:
        p.drawRect(box);
        p.drawLine(QPointF(box.left(), box.top() + box.height() * 0.25),
                   QPointF(box.right(), box.top() + box.height() * 0.25));
        break;
    case Picture::Setup:
        // The cog takes 88 percent of the square, not the box, so it is drawn larger than the
        // other pictures.
        DrawCog(p, QRectF((w - s) / 2 + s * 0.06, (h - s) / 2 + s * 0.06, s * 0.88, s * 0.88), colour);
        break;
    case Picture::Back: {
        const QRectF ring((w - s) / 2 + s * 0.1, (h - s) / 2 + s * 0.1, s * 0.8, s * 0.8);
        p.drawEllipse(ring);
        const QPointF c = ring.center();
        const qreal a = ring.width() * 0.25;
        p.drawLine(c + QPointF(a, 0), c + QPointF(-a, 0));
        // The shaft runs right to left; the two head lines start at its left end.
        p.drawLine(c + QPointF(-a, 0), c + QPointF(0, -a));
        p.drawLine(c + QPointF(-a, 0), c + QPointF(0, a));
        break;
    }
    case Picture::NextArrow: {
        const QPointF c(w / 2, h / 2);
        // Centred on the whole pixmap and sized from it, without the box.
        const qreal a = qMin(w, h) * 0.22;
        p.drawLine(c + QPointF(-a / 2, -a), c + QPointF(a / 2, 0));
        p.drawLine(c + QPointF(a / 2, 0), c + QPointF(-a / 2, a));
        break;
    }
    case Picture::Print: {
        p.drawRect(QRectF(box.left(), box.top() + box.height() * 0.35, box.width(), box.height() * 0.4));
        p.drawRect(QRectF(box.left() + box.width() * 0.2, box.top(), box.width() * 0.6, box.height() * 0.35));
        p.drawRect(QRectF(box.left() + box.width() * 0.2, box.top() + box.height() * 0.6, box.width() * 0.6,
                          box.height() * 0.4));
        break;
    }
    case Picture::Database: {
        const qreal eh = box.height() * 0.3;
        p.drawEllipse(QRectF(box.left(), box.top(), box.width(), eh));
        p.drawLine(QPointF(box.left(), box.top() + eh / 2), QPointF(box.left(), box.bottom() - eh / 2));
        p.drawLine(QPointF(box.right(), box.top() + eh / 2), QPointF(box.right(), box.bottom() - eh / 2));
        // Angles are in sixteenths of a degree: a start and a span of 180 degrees draw the lower
        // half of the ellipse, for the drum's bottom and middle band.
        p.drawArc(QRectF(box.left(), box.bottom() - eh, box.width(), eh), 180 * 16, 180 * 16);
        p.drawArc(QRectF(box.left(), box.center().y() - eh / 2, box.width(), eh), 180 * 16, 180 * 16);
        break;
    }
    case Picture::SaveFile: {
        QPainterPath path;
        path.moveTo(box.left(), box.top());
        // The top right corner is cut off across the last fifth of the width and height.
        path.lineTo(box.right() - box.width() * 0.2, box.top());
        path.lineTo(box.right(), box.top() + box.height() * 0.2);
        path.lineTo(box.right(), box.bottom());
        path.lineTo(box.left(), box.bottom());
        path.closeSubpath();
        p.drawPath(path);
        p.drawRect(QRectF(box.left() + box.width() * 0.25, box.top(), box.width() * 0.45, box.height() * 0.3));
        p.drawRect(QRectF(box.left() + box.width() * 0.2, box.top() + box.height() * 0.55, box.width() * 0.6,
                          box.height() * 0.45));
        break;
    }
    }
    return pixmap;
}

QPixmap DrawLayoutPicture(int layout, QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    // A small monitor of the picture's size; the layout's area on it is filled.
    const QRect monitor(2, 2, size.width() - 4, size.height() - 4);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    // With a one-pixel pen, drawRect covers one pixel past the right and bottom edges, so the
    // outline is drawn one pixel smaller to end on the monitor's last pixel.
    p.drawRect(monitor.adjusted(0, 0, -1, -1));
    // For a number outside 0 to 24, the empty window rectangle comes back unchanged and is not
    // valid, so only the outline is drawn.
    const QRect area = SetWindowLayout(QRect(), layout, monitor, 0, false);
    if (area.isValid()) {
        p.setBrush(QColor(0, 120, 140));
        p.drawRect(area.adjusted(1, 1, -2, -2));
    }
    return pixmap;
}

}  // namespace dalmoset
