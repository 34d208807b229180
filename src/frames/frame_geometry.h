// Placement arithmetic of the frames, the placement selector, the menus and the small dialogs.
// Everything here is a pure function of rectangles handed in, so that layouts over several
// monitors can be checked without the monitors.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

#include "common_services.h"  // kFrameBorderWidth
#include "platform.h"         // ScreenRect

namespace dalmoset {

// The desktop extent (smallest left and top edge over all monitors, never positive, and the
// extent width and height) comes from the settings store's rule as a ScreenRect.

// The monitors as the frames see them. Monitor 0 is the primary one.
struct ScreenSet {
    std::vector<QRect> monitors;
    QRect workArea;  // work area of the primary monitor
    QRect primary() const { return monitors.empty() ? QRect() : monitors.front(); }
    // Height of the task bar of the primary monitor (screen height minus work-area height).
    int taskbarHeight() const { return primary().height() - workArea.height(); }
    QRect virtualDesktop() const;
};

inline QRect ToQRect(const ScreenRect& r) { return QRect(r.left, r.top, r.width, r.height); }
inline ScreenRect ToScreenRect(const QRect& r) { return ScreenRect{r.left(), r.top(), r.width(), r.height()}; }

// Number of the monitor that contains the point, else of the one closest to it; 0 when none.
int MonitorNearest(const std::vector<QRect>& monitors, QPoint point);
// Number of the monitor holding most of the rectangle (the one nearest its centre).
int MonitorOfRect(const std::vector<QRect>& monitors, const QRect& rect);

// A remembered left (or top) edge, pulled back to the edge of the monitor holding the window
// when it lies before the extent's start or beyond extent size minus slack.
int PullBackEdge(int saved, bool pullBack, int extentStart, int extentSize, int slack, int monitorEdge);
inline int PullBackLeft(int saved, bool pullBack, const ScreenRect& e, int monitorLeft) {
    return PullBackEdge(saved, pullBack, e.left, e.width, 100, monitorLeft);
}
inline int PullBackTop(int saved, bool pullBack, const ScreenRect& e, int monitorTop) {
    return PullBackEdge(saved, pullBack, e.top, e.height, 30, monitorTop);
}

// Centre in the primary work area; its offset is deliberately not added.
QPoint CenterInWorkArea(const QRect& workArea, QSize window);

// The default rectangle of the sizeable frame from the four stored numbers: a height of 55 or
// less reaches to the bottom of the work area, a width of 200 or less to its right edge.
QRect SizeableDefaultRect(const QRect& stored, const QRect& workArea);
// A rectangle made to fit the area: no larger than it, moved inside it. A default rectangle
// stored on a larger screen would otherwise open the window partly off this one.
QRect FitIntoArea(const QRect& rect, const QRect& area);
// Smallest sizes of a sizeable window: narrower than 200 becomes 400, lower than 55 becomes 200.
QSize SizeableMinimum(QSize size);

// True when the window fills the primary work area (or the whole screen height) from (0, 0):
// then it shows no border.
bool FillsWorkArea(const QRect& window, const QRect& workArea, int screenHeight);
inline int BorderFor(const QRect& window, const QRect& workArea, int screenHeight) {
    return FillsWorkArea(window, workArea, screenHeight) ? 0 : kFrameBorderWidth;
}
// F11 of the sizeable frame: from the full work area to the default rectangle, else to the full
// work area.
QRect ToggleFullWorkArea(const QRect& window, const QRect& workArea, const QRect& defaultRect);

// One of the 25 layouts of the placement selector on a monitor; any other number leaves the
// window's rectangle as it is.
QRect SetWindowLayout(const QRect& window, int layout, const QRect& monitor, int taskbarHeight, bool showTaskbar);
inline constexpr int kLayoutCount = 25;

// Place of the selector next to the window it works on: right edges aligned, kept on screen.
QPoint SelectorPosition(const QRect& window, QSize selector, int screenHeight);

// Place of the yes/no question: centred on the point, widened to the text, kept below the
// desktop's top edge and left of its right edge.
QRect QuestionRect(QPoint centre, QSize design, int textWidth, const QRect& desktop);

// Screen position of a menu from its offset and the owner's outer and client rectangles.
QPoint MenuPosition(QPoint offset, const QRect& ownerFrame, QSize ownerClient);

// Line height of the text-only menu layouts: text height times the factor, rounded to nearest
// with halves to even.
int MenuLineHeightFor(int textHeight, double factor);

}  // namespace dalmoset
