/*
 * Implements the clickable picture and the coloured panel, plus helpers that turn stored colour
 * numbers and pixel font sizes into Qt values.
 */
#include "frame_widgets.h"

#include <QMouseEvent>

namespace dalmoset {

ClickImage::ClickImage(const QString& name, QWidget* parent) : QLabel(parent) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
}

void ClickImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QLabel::mousePressEvent(event);
}

void ClickImage::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press recorded here and a left release inside the picture; dragging out
    // before releasing cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click) emit clicked();
}

Panel::Panel(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    // Without automatic background filling, the Window colour set by setColour would not be
    // painted.
    setAutoFillBackground(true);
}

void Panel::setColour(const QColor& colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

QColor Panel::colour() const { return palette().color(QPalette::Window); }

// Example: 33023 (255 + 256 * 128) gives red 255, green 128, blue 0.
QColor ColourFromStored(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

QFont FontInPixels(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace dalmoset
