// Small widgets the frames are built from: clickable pictures and flat panels.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

namespace dalmoset {

// A picture that reacts to a click (released inside it), with a hand cursor.
class ClickImage : public QLabel {
    Q_OBJECT
public:
    explicit ClickImage(const QString& name, QWidget* parent = nullptr);
    // Tag of the picture, as menus use it.
    int tag = 0;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// A plain panel with its own background colour.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(const QString& name, QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QColor colour() const;
};

// A stored colour value (red + 256 * green + 65536 * blue) as a QColor.
QColor ColourFromStored(int value);

// A font of the family at a size in pixels: the frames are laid out in pixels.
QFont FontInPixels(const QString& family, int pixels, bool bold = false);

}  // namespace dalmoset
