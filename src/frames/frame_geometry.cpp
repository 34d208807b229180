/*
 * Computes where frames, the placement selector, menus and question dialogs go, using only the
 * rectangles handed in. A monitor is picked by the squared distance from a point to each monitor
 * rectangle. Stored numbers become the sizeable frame's defaults and limits, and SetWindowLayout
 * maps a layout number onto a share of one monitor.
 */
#include "frame_geometry.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace dalmoset {

QRect ScreenSet::virtualDesktop() const {
    QRect all;
    for (const QRect& m : monitors) all = all.united(m);
    return all;
}

// Zero for a point inside the rectangle, right() and bottom() included; long long keeps the
// squares from overflowing int.
static long long DistanceSquared(const QRect& r, QPoint p) {
    long long dx = 0, dy = 0;
    if (p.x() < r.left()) dx = r.left() - p.x();
    else if (p.x() > r.right()) dx = p.x() - r.right();
    if (p.y() < r.top()) dy = r.top() - p.y();
    else if (p.y() > r.bottom()) dy = p.y() - r.bottom();
    return dx * dx + dy * dy;
}

int MonitorNearest(const std::vector<QRect>& monitors, QPoint point) {
    int best = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (int i = 0; i < static_cast<int>(monitors.size()); ++i) {
        long long d = DistanceSquared(monitors[i], point);
        // Strict less-than: on equal distances the lower monitor number wins, so a point inside
        // two overlapping monitors goes to the first.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int MonitorOfRect(const std::vector<QRect>& monitors, const QRect& rect) {
    return MonitorNearest(monitors, rect.center());
}

int PullBackEdge(int saved, bool pullBack, int extentStart, int extentSize, int slack, int monitorEdge) {
    // Example with extent left 0, width 1920 and slack 100: a saved left of 1850 lies past 1820
    // and becomes monitorEdge, as does -10, while 1000 is kept.
    if (pullBack && (saved < extentStart || saved > extentSize - slack)) return monitorEdge;
    return saved;
}

QPoint CenterInWorkArea(const QRect& workArea, QSize window) {
    // Example: a 1920 by 1040 work area and an 800 by 600 window give (560, 220).
    return QPoint(workArea.width() / 2 - window.width() / 2, workArea.height() / 2 - window.height() / 2);
}

QRect SizeableDefaultRect(const QRect& stored, const QRect& workArea) {
    const int top = stored.top();
    const int left = stored.left();
    // Example: stored (100, 50) with width and height 0 in a 1920 by 1040 work area give width
    // 1820 and height 990.
    const int height = stored.height() <= 55 ? workArea.height() - top : stored.height();
    const int width = stored.width() <= 200 ? workArea.width() - left : stored.width();
    return QRect(left, top, width, height);
}

QRect FitIntoArea(const QRect& rect, const QRect& area) {
    if (area.isEmpty()) return rect;
    // The size is capped first, so the moves below cannot push the rectangle out again. Example:
    // (1500, 100, 800, 600) in (0, 0, 1920, 1040) ends at left 1120.
    QRect fitted(rect.topLeft(), rect.size().boundedTo(area.size()));
    if (fitted.right() > area.right()) fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom()) fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left()) fitted.moveLeft(area.left());
    if (fitted.top() < area.top()) fitted.moveTop(area.top());
    return fitted;
}

QSize SizeableMinimum(QSize size) {
    if (size.width() < 200) size.setWidth(400);
    if (size.height() < 55) size.setHeight(200);
    return size;
}

bool FillsWorkArea(const QRect& window, const QRect& workArea, int screenHeight) {
    return window.width() == workArea.width() &&
           (window.height() == workArea.height() || window.height() == screenHeight) && window.left() == 0 &&
           window.top() == 0;
}

QRect ToggleFullWorkArea(const QRect& window, const QRect& workArea, const QRect& defaultRect) {
    // Unlike FillsWorkArea, only the work-area height counts as full here.
    const bool full = window.left() == 0 && window.top() == 0 && window.height() == workArea.height() &&
                      window.width() == workArea.width();
    if (full) return defaultRect;
    return QRect(0, 0, workArea.width(), workArea.height());
}

QRect SetWindowLayout(const QRect& window, int layout, const QRect& monitor, int taskbarHeight, bool showTaskbar) {
    const int ml = monitor.left();
    const int mt = monitor.top();
    const int w = monitor.width();
    const int h = monitor.height() - (showTaskbar ? taskbarHeight : 0);
    switch (layout) {
    case 0:
        return QRect(ml, mt, w, h);
    case 1:
        return QRect(ml, mt, w, h / 2);
    case 2:
        return QRect(ml, mt + h / 2, w, h / 2);
    case 3:
        return QRect(ml, mt, w / 2, h);
    case 4:
        return QRect(ml + w / 2, mt, w / 2, h);
    case 5:
        return QRect(ml + w / 8, mt + h / 8, w - w / 4, h - h / 4);
    case 6:
        return QRect(ml, mt, w / 3, h);
    case 7:
        return QRect(ml + w / 3, mt, w / 3, h);
    case 8:
        // 2 * (w / 3) rather than w - w / 3 keeps the three columns edge to edge: with w 1000 they
        // start at 0, 333 and 666.
        return QRect(ml + 2 * (w / 3), mt, w / 3, h);
    case 9:
        return QRect(ml, mt, w, h / 3);
    case 10:
        return QRect(ml, mt + h / 3, w, h / 3);
    case 11:
        return QRect(ml, mt + 2 * (h / 3), w, h / 3);
    case 12:
        return QRect(ml, mt, w / 2, h / 2);
    case 13:
        return QRect(ml + w / 2, mt, w / 2, h / 2);
    case 14:
        return QRect(ml, mt + h / 2, w / 2, h / 2);
    case 15:
        return QRect(ml + w / 2, mt + h / 2, w / 2, h / 2);
    default:
        break;
    }
    if (layout >= 16 && layout <= 24) {
        const int row = (layout - 16) / 3;
        const int column = (layout - 16) % 3;
        // Example: layout 20 is row 1, column 1; on a 1920 by 1040 monitor that is (640, 346, 640,
        // 346).
        return QRect(ml + column * (w / 3), mt + row * (h / 3), w / 3, h / 3);
    }
    return window;
}

QPoint SelectorPosition(const QRect& window, QSize selector, int screenHeight) {
    const int left = window.left() + window.width() - selector.width();
    // Only the bottom is held on screen, by moving the selector up so that it ends at
    // screenHeight.
    const int top = window.top() + selector.height() > screenHeight ? screenHeight - selector.height() : window.top();
    return QPoint(left, top);
}

QRect QuestionRect(QPoint centre, QSize design, int textWidth, const QRect& desktop) {
    QSize size = design;
    if (size.width() < textWidth + 50) size.setWidth(textWidth + 50);
    int left = centre.x() - size.width() / 2;
    int top = centre.y() - size.height() / 2;
    if (top < desktop.top()) top = desktop.top();
    // The desktop's right edge, which is its width when it starts at 0.
    const int rightEdge = desktop.left() + desktop.width();
    if (left + size.width() > rightEdge) left = rightEdge - size.width();
    return QRect(QPoint(left, top), size);
}

QPoint MenuPosition(QPoint offset, const QRect& ownerFrame, QSize ownerClient) {
    const int border = (ownerFrame.width() - ownerClient.width()) / 2;
    // The side border is half the width difference, and the rest of the height difference lies
    // above the client. Example: frame (100, 50, 816, 639) around 800 by 600 gives border 8 and
    // client origin (108, 81) before the offset.
    return QPoint(offset.x() + ownerFrame.left() + border,
                  offset.y() + ownerFrame.top() + ownerFrame.height() - ownerClient.height() - border);
}

int MenuLineHeightFor(int textHeight, double factor) {
    // The default rounding mode of nearbyint is to nearest, halves to even.
    return static_cast<int>(std::nearbyint(textHeight * factor));
}

}  // namespace dalmoset
