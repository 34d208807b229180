// The pictures of the frames, menus and dialogs, drawn in code so that they scale cleanly and
// need no resource files.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

namespace dalmoset {

enum class Picture {
    Menu,       // three bars
    Close,      // a cross
    Apply,      // a tick
    Cancel,     // a crossed circle
    Minimize,   // a bar at the bottom
    Maximize,   // a window outline
    Setup,      // a cog wheel
    Back,       // an arrow pointing left in a circle
    NextArrow,  // a small chevron pointing right
    Print,
    Database,
    SaveFile,
};

// The picture in the colour given, on a transparent background.
QPixmap DrawPicture(Picture picture, QSize size, const QColor& colour);

// The picture of a placement layout: a small monitor with the layout's area filled.
QPixmap DrawLayoutPicture(int layout, QSize size);

}  // namespace dalmoset
