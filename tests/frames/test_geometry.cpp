// The placement arithmetic, checked against worked numbers without any monitor.
#include <gtest/gtest.h>

#include "frame_geometry.h"
#include "settings_store.h"

using namespace dalmoset;

namespace {

// Stands in for the desktop's extent in the pull-back calls.
const ScreenRect kOneMonitorExtent{0, 0, 1920, 1080};

}  // namespace

TEST(PullBack, RememberedLeftEdgeAgainstOneMonitor) {
    struct Case {
        int saved;
        int expected;
    };
    // 1820 = 1920 - 100 is the last left edge kept; before the desktop's left edge is pulled too.
    const Case cases[] = {{5000, 0}, {1820, 1820}, {1821, 0}, {0, 0}, {-1, 0}, {700, 700}};
    // The fourth argument is the edge that an off-desktop value is replaced by. Here it is 0, so
    // pulled values become 0.
    for (const Case& c : cases) EXPECT_EQ(PullBackLeft(c.saved, true, kOneMonitorExtent, 0), c.expected) << c.saved;
}

TEST(PullBack, RememberedTopEdgeAndTheSwitchOff) {
    // 1050 is the last top kept; 1051 is replaced.
    EXPECT_EQ(PullBackTop(1050, true, kOneMonitorExtent, 0), 1050);
    EXPECT_EQ(PullBackTop(1051, true, kOneMonitorExtent, 0), 0);
    EXPECT_EQ(PullBackTop(-5, true, kOneMonitorExtent, 0), 0);
    // The monitor holding the window gives the replacement edge.
    EXPECT_EQ(PullBackTop(3000, true, kOneMonitorExtent, 77), 77);
    // "NotAdjustWindowToScreen": values off the desktop are kept.
    EXPECT_EQ(PullBackLeft(5000, false, kOneMonitorExtent, 0), 5000);
    // The second argument false turns adjusting off, and any value passes through.
    EXPECT_EQ(PullBackTop(-400, false, kOneMonitorExtent, 0), -400);
}

TEST(PullBack, SecondMonitorLeftOfThePrimary) {
    // The extent's left edge is -1280. -1000 lies inside it and is kept; -1281 lies left of it and
    // is replaced by 0.
    const ScreenRect extent = ComputeDesktopExtent({ScreenRect{0, 0, 1920, 1080}, ScreenRect{-1280, 0, 1280, 1024}});
    EXPECT_EQ(extent.left, -1280);
    EXPECT_EQ(extent.width, 1920);
    EXPECT_EQ(PullBackLeft(-1000, true, extent, 0), -1000);  // on the left monitor: kept
    EXPECT_EQ(PullBackLeft(-1281, true, extent, 0), 0);
}

TEST(Centring, UsesWorkAreaSizeWithoutItsOffset) {
    // Only the work area's size counts: a top offset of 40 still gives 1040 / 2 - 162 = 358.
    EXPECT_EQ(CenterInWorkArea(QRect(0, 0, 1920, 1040), QSize(603, 324)), QPoint(659, 358));
    EXPECT_EQ(CenterInWorkArea(QRect(0, 40, 1920, 1040), QSize(603, 324)), QPoint(659, 358));
}

TEST(SizeableFrame, DefaultRectangleReachesTheWorkAreaEdges) {
    const QRect work(0, 0, 1920, 1040);
    // Width 200 and height 55 or less are stretched to the right and bottom edges (1920 - 100,
    // 1040 - 50, 1040 - 20). Width 201 and height 56 are kept.
    EXPECT_EQ(SizeableDefaultRect(QRect(100, 50, 200, 0), work), QRect(100, 50, 1820, 990));
    EXPECT_EQ(SizeableDefaultRect(QRect(100, 50, 201, 56), work), QRect(100, 50, 201, 56));
    EXPECT_EQ(SizeableDefaultRect(QRect(10, 20, 1000, 55), work), QRect(10, 20, 1000, 1020));
}

TEST(SizeableFrame, FitIntoAreaShrinksAndMovesInside) {
    struct Case {
        QRect in;
        QRect out;
    };
    const QRect area(0, 0, 1600, 860);
    // The rectangle is shrunk to the area's size, then moved inside it. For (900, 400, 1000, 700):
    // 1600 - 1000 = 600 and 860 - 700 = 160. Negative corners go to 0.
    const Case cases[] = {{{0, 0, 1920, 1080}, {0, 0, 1600, 860}},       // stored on a larger screen
                          {{100, 50, 1000, 700}, {100, 50, 1000, 700}},  // fits: unchanged
                          {{900, 400, 1000, 700}, {600, 160, 1000, 700}},
                          {{-50, -20, 400, 300}, {0, 0, 400, 300}}};
    for (const Case& c : cases) EXPECT_EQ(FitIntoArea(c.in, area), c.out) << c.in.x() << "," << c.in.y();
    // A second monitor's area keeps its offset.
    EXPECT_EQ(FitIntoArea(QRect(1900, 0, 1920, 1200), QRect(1920, 0, 1280, 1024)), QRect(1920, 0, 1280, 1024));
}

TEST(SizeableFrame, MinimumSizes) {
    struct Case {
        QSize in;
        QSize out;
    };
    // Thresholds: width 199 becomes 400 and 200 is kept. Height 54 becomes 200 and 55 is kept. (0,
    // 0) gets both minimums.
    const Case cases[] = {{{150, 500}, {400, 500}}, {{199, 500}, {400, 500}}, {{200, 500}, {200, 500}},
                          {{800, 54}, {800, 200}},  {{800, 55}, {800, 55}},   {{0, 0}, {400, 200}}};
    for (const Case& c : cases) EXPECT_EQ(SizeableMinimum(c.in), c.out) << c.in.width() << "x" << c.in.height();
}

TEST(SizeableFrame, BorderOnlyWhenNotFillingTheWorkArea) {
    const QRect work(0, 0, 1920, 1040);
    // The third argument is the screen height. A rectangle equal to the work area, or one 1080
    // high that covers the task bar, has no border. Any edge that differs gives 2.
    EXPECT_EQ(BorderFor(QRect(0, 0, 1920, 1040), work, 1080), 0);
    EXPECT_EQ(BorderFor(QRect(0, 0, 1920, 1080), work, 1080), 0);  // covering the task bar
    EXPECT_EQ(BorderFor(QRect(1, 0, 1920, 1040), work, 1080), 2);
    EXPECT_EQ(BorderFor(QRect(0, 0, 1919, 1040), work, 1080), 2);
    EXPECT_EQ(BorderFor(QRect(0, 0, 1920, 1000), work, 1080), 2);
}

TEST(SizeableFrame, F11TogglesBetweenWorkAreaAndDefault) {
    const QRect work(0, 0, 1920, 1040);
    const QRect def(100, 80, 1000, 700);
    // A rectangle that does not fill the work area goes to the work area. One that fills it goes
    // to the default.
    const QRect once = ToggleFullWorkArea(QRect(300, 300, 800, 600), work, def);
    EXPECT_EQ(once, QRect(0, 0, 1920, 1040));
    EXPECT_EQ(ToggleFullWorkArea(once, work, def), def);
}

TEST(WindowLayout, WorkedExamples) {
    const QRect monitor(0, 0, 1920, 1080);
    // Layout 12 is the top-left quarter. With the last argument true, the 40-pixel task bar comes
    // off: (1080 - 40) / 2 = 520. With false it is 1080 / 2 = 540.
    EXPECT_EQ(SetWindowLayout(QRect(), 12, monitor, 40, true), QRect(0, 0, 960, 520));
    EXPECT_EQ(SetWindowLayout(QRect(), 12, monitor, 40, false), QRect(0, 0, 960, 540));
    // Layout 5 is centred at three quarters: 1920 * 3 / 4 = 1440, and (1920 - 1440) / 2 = 240
    // gives the left. 1040 * 3 / 4 = 780 and (1040 - 780) / 2 = 130 give the top.
    EXPECT_EQ(SetWindowLayout(QRect(), 5, QRect(0, 0, 1920, 1040), 0, true), QRect(240, 130, 1440, 780));
    // Thirds truncate: 1000 / 3 = 333, and the third column starts at 2 * 333 = 666.
    const QRect layout8 = SetWindowLayout(QRect(), 8, QRect(0, 0, 1000, 800), 0, true);
    EXPECT_EQ(layout8.left(), 666);
    EXPECT_EQ(layout8.width(), 333);
}

TEST(WindowLayout, AllLayoutsOnAnOffsetMonitor) {
    // A 1000 x 700 monitor at (1920, -100): the offsets and the truncating divisions both show.
    const QRect m(1920, -100, 1000, 700);
    // Worked layout 5: 1000 * 3 / 4 = 750 and 700 * 3 / 4 = 525. The left is 1920 + 125 = 2045,
    // and the top is -100 + 175 / 2 = -100 + 87 = -13. Every layout adds the monitor's offset.
    const QRect expected[kLayoutCount] = {
        {1920, -100, 1000, 700}, {1920, -100, 1000, 350}, {1920, 250, 1000, 350}, {1920, -100, 500, 700},
        {2420, -100, 500, 700},  {2045, -13, 750, 525},   {1920, -100, 333, 700}, {2253, -100, 333, 700},
        {2586, -100, 333, 700},  {1920, -100, 1000, 233}, {1920, 133, 1000, 233}, {1920, 366, 1000, 233},
        {1920, -100, 500, 350},  {2420, -100, 500, 350},  {1920, 250, 500, 350},  {2420, 250, 500, 350},
        {1920, -100, 333, 233},  {2253, -100, 333, 233},  {2586, -100, 333, 233}, {1920, 133, 333, 233},
        {2253, 133, 333, 233},   {2586, 133, 333, 233},   {1920, 366, 333, 233},  {2253, 366, 333, 233},
        {2586, 366, 333, 233}};
    for (int layout = 0; layout < kLayoutCount; ++layout)
        EXPECT_EQ(SetWindowLayout(QRect(5, 6, 7, 8), layout, m, 30, false), expected[layout]) << layout;
    // Other numbers leave the window alone; the task bar comes off the height when kept.
    EXPECT_EQ(SetWindowLayout(QRect(5, 6, 7, 8), 25, m, 30, true), QRect(5, 6, 7, 8));
    EXPECT_EQ(SetWindowLayout(QRect(5, 6, 7, 8), -1, m, 30, true), QRect(5, 6, 7, 8));
    // The task bar is taken off: (700 - 30) / 2 = 335 high, starting at -100 + 335 = 235.
    EXPECT_EQ(SetWindowLayout(QRect(), 2, m, 30, true), QRect(1920, 235, 1000, 335));
}

TEST(Monitors, NearestMonitorOfAPoint) {
    const std::vector<QRect> monitors = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    EXPECT_EQ(MonitorNearest(monitors, QPoint(100, 100)), 0);
    EXPECT_EQ(MonitorNearest(monitors, QPoint(2000, 100)), 1);
    // A point off every monitor gets the nearest one.
    EXPECT_EQ(MonitorNearest(monitors, QPoint(5000, 1050)), 1);  // off every monitor
    EXPECT_EQ(MonitorNearest(monitors, QPoint(-300, 2000)), 0);
}

TEST(Selector, AlignsRightEdgesAndStaysOnScreen) {
    // Right edges align: 100 + 800 - 347 = 553. When 400 + 731 passes 1080, the top becomes 1080 -
    // 731 = 349.
    EXPECT_EQ(SelectorPosition(QRect(100, 200, 800, 600), QSize(347, 731), 1080), QPoint(553, 200));
    EXPECT_EQ(SelectorPosition(QRect(100, 400, 800, 600), QSize(347, 731), 1080), QPoint(553, 349));
}

TEST(Question, WideQuestionEndsAtTheDesktopsRightEdge) {
    const QRect desktop(0, 0, 1920, 1080);
    // The result is 50 wider than the 2000 text width and ends at the desktop's right edge. Its
    // top is the centre less half of 267, truncated.
    const QRect wide = QuestionRect(QPoint(960, 540), QSize(812, 267), 2000, desktop);
    EXPECT_EQ(wide.width(), 2050);
    EXPECT_EQ(wide.right() + 1, 1920);
    EXPECT_EQ(wide.top(), 540 - 133);
    const QRect high = QuestionRect(QPoint(300, 50), QSize(812, 267), 100, desktop);
    // The top is pulled onto the desktop, while the left, 300 - 812 / 2, may stay negative.
    EXPECT_EQ(high, QRect(300 - 406, 0, 812, 267));
}

TEST(Menus, PositionAndLineHeight) {
    // A borderless owner: offset (0, 0) is its top-left corner.
    EXPECT_EQ(MenuPosition(QPoint(0, 0), QRect(100, 50, 800, 600), QSize(800, 600)), QPoint(100, 50));
    // A framed owner: 5-pixel sides, 35-pixel caption.
    EXPECT_EQ(MenuPosition(QPoint(10, 20), QRect(100, 50, 810, 640), QSize(800, 600)), QPoint(115, 105));
    // Framed owner: sides of (810 - 800) / 2 = 5 and a caption of 640 - 600 - 5 = 35, so 100 + 5 +
    // 10 = 115 and 50 + 35 + 20 = 105.
    EXPECT_EQ(MenuLineHeightFor(15, 1.3), 20);  // 19.5: half to even
    EXPECT_EQ(MenuLineHeightFor(25, 1.3), 32);  // 32.5: half to even
    EXPECT_EQ(MenuLineHeightFor(17, 1.5), 26);  // 25.5
    EXPECT_EQ(MenuLineHeightFor(21, 1.3), 27);  // 27.3
}
