// The dialog frame and the sizeable frame: creation places, what closing writes, dragging,
// F11, the border, and the placement selector acting on a window.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "dialog_form.h"
#include "dialog_sizeable_form.h"
#include "frames_fixture.h"
#include "select_window.h"

using namespace dalmoset;
using dalmoset::testing::FramesTest;

namespace {

// Builds the event at a widget-local point and maps it to a global point from the widget's current
// place. sendEvent delivers it synchronously, so the handler has run when this returns. The button
// is always the left one; buttons gives the state during the event, NoButton for a release.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Only a press is sent, delivered synchronously to the widget itself.
void PressF11(QWidget* widget) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Writes the three keys a frame of this name reads back when it is created. The tests pass sized
// 1, so the remembered place is the one used.
void Remember(const std::string& name, int left, int top, int sized) {
    WriteInteger(name + "_LEFT", left);
    WriteInteger(name + "_TOP", top);
    WriteInteger(name + "_SIZED", sized);
}

}  // namespace

TEST_F(FramesTest, FirstCreationIsCentredAndCloseWritesTheKeysInOrder) {
    {
        // The block ends the form's life before the store is read, so the checks see what closing
        // wrote. Worked centring on the 1920x1040 work area (1080 less the 40-pixel task bar): 960
        // - 301 = 659 and 520 - 162 = 358, with 603 / 2 truncated to 301.
        DialogForm form("TestForm", QSize(603, 324));
        EXPECT_EQ(form.pos(), QPoint(1920 / 2 - 301, 1040 / 2 - 162));
        EXPECT_EQ(form.IsSized, 0);
        EXPECT_EQ(form.Border(), 2);
        form.show();
        form.close();
    }
    // KeysWithPrefix keeps first-written order, so this pins the order in which closing writes the
    // four keys, not just their presence.
    EXPECT_EQ(KeysWithPrefix("TestForm_"),
              (std::vector<std::string>{"TestForm_LEFT", "TestForm_TOP", "TestForm_SIZED", "TestForm_MONITOR"}));
    EXPECT_EQ(ReadInteger("TestForm_LEFT"), 659);
    EXPECT_EQ(ReadInteger("TestForm_TOP"), 358);
    EXPECT_EQ(ReadInteger("TestForm_SIZED"), 0);
    // The single monitor of the fixture is index 0.
    EXPECT_EQ(ReadInteger("TestForm_MONITOR"), 0);
}

TEST_F(FramesTest, DragShowsCoordinatesAndTheNextCreationComesBackThere) {
    QPoint moved;
    {
        DialogForm form("DragForm", QSize(603, 324));
        form.HeaderLabel->setText("Title");
        form.show();
        const QPoint start = form.pos();
        // Press at (10, 10), then move to (30, 25): the window follows the pointer's delta of (20,
        // 15) from where it started.
        SendMouse(form.HeaderLabel, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        SendMouse(form.HeaderLabel, QEvent::MouseMove, QPoint(30, 25), Qt::LeftButton);
        moved = start + QPoint(20, 15);
        EXPECT_EQ(form.pos(), moved);
        // While dragging, the header shows the window's place as "XxY".
        EXPECT_EQ(form.HeaderLabel->text(), QString("%1x%2").arg(moved.x()).arg(moved.y()));
        // A drag marks the frame as sized, so the next creation uses the remembered place instead
        // of centring.
        EXPECT_EQ(form.IsSized, 1);
        SendMouse(form.HeaderLabel, QEvent::MouseButtonRelease, QPoint(30, 25), Qt::NoButton);
        // The release puts back the header text held in LastHeader and empties it.
        EXPECT_EQ(form.HeaderLabel->text(), "Title");
        EXPECT_TRUE(form.LastHeader.isEmpty());
        form.close();
    }
    // A new frame with the same name reads the keys the closed one wrote.
    DialogForm again("DragForm", QSize(603, 324));
    EXPECT_EQ(again.pos(), moved);
    EXPECT_EQ(again.IsSized, 1);
}

TEST_F(FramesTest, RememberedPlaceIsPulledBackOntoTheDesktop) {
    struct Case {
        int left, top;
        bool notAdjust;
        QPoint expected;
    };
    // Against one 1920x1080 monitor the last left edge kept is 1820 and the last top kept is 1050.
    // Anything past either edge, or negative, is replaced by 0. With NotAdjustWindowToScreen on,
    // even 5000, 2000 is kept.
    const Case cases[] = {
        {5000, 100, false, {0, 100}},     {1820, 100, false, {1820, 100}}, {1821, 100, false, {0, 100}},
        {300, 1051, false, {300, 0}},     {300, 1050, false, {300, 1050}}, {-20, -20, false, {0, 0}},
        {5000, 2000, true, {5000, 2000}},
    };
    for (const Case& c : cases) {
        // Each pass rewrites every key it depends on before creating a form, so no case inherits
        // the last one's place.
        Remember("PlaceForm", c.left, c.top, 1);
        WriteBool("NotAdjustWindowToScreen", c.notAdjust);
        DialogForm form("PlaceForm", QSize(603, 324));
        EXPECT_EQ(form.pos(), c.expected) << c.left << "," << c.top;
        EXPECT_EQ(form.IsSized, 1);
    }
}

TEST_F(FramesTest, CtrlShiftKeepsTheDesignedPlaceAndCloseWritesTheNewOne) {
    Remember("EscapeForm", 5000, 5000, 1);
    WriteBool("NotAdjustWindowToScreen", true);
    // Both keys held at creation: the frame ignores the remembered place even with adjusting off,
    // and is not marked sized.
    hooks->ctrl = hooks->shift = true;
    {
        DialogForm form("EscapeForm", QSize(603, 324));
        EXPECT_EQ(form.IsSized, 0);
        EXPECT_NE(form.pos(), QPoint(5000, 5000));
        form.move(123, 45);
        form.show();
        form.close();
    }
    // Closing still writes where the frame is now, with SIZED 0.
    EXPECT_EQ(ReadInteger("EscapeForm_LEFT"), 123);
    EXPECT_EQ(ReadInteger("EscapeForm_TOP"), 45);
    EXPECT_EQ(ReadInteger("EscapeForm_SIZED"), 0);
    // One of the two keys alone is no escape: the remembered place is used again.
    hooks->shift = false;
    // Ctrl alone is still held here.
    Remember("EscapeForm", 70, 80, 1);
    DialogForm form("EscapeForm", QSize(603, 324));
    EXPECT_EQ(form.pos(), QPoint(70, 80));
}

TEST_F(FramesTest, F11CentresAndTheNextCloseWritesSizedZero) {
    Remember("KeyForm", 40, 50, 1);
    DialogForm form("KeyForm", QSize(603, 324));
    form.show();
    ASSERT_EQ(form.pos(), QPoint(40, 50));
    PressF11(&form);
    // From a remembered (40, 50), F11 centres to the same 659, 358 as a first creation. It also
    // clears sized, so the close writes 0.
    EXPECT_EQ(form.pos(), QPoint(659, 358));
    form.close();
    EXPECT_EQ(ReadInteger("KeyForm_SIZED"), 0);
}

TEST_F(FramesTest, CloseImageEndsAModalFrameWithCancel) {
    DialogForm form("ModalForm", QSize(603, 324));
    // exec blocks in its own event loop, and the zero-delay timer fires inside it. The click on
    // CloseImage therefore ends the modal frame.
    QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.CloseImage, Qt::LeftButton); });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    // 659 is the centred place of a first creation.
    EXPECT_EQ(ReadInteger("ModalForm_LEFT"), 659);  // closing wrote the place
}

TEST_F(FramesTest, MonitorKeyNamesTheMonitorHoldingTheWindow) {
    // A second monitor, 1280x1024, sits right of the primary. A window at x 2200 lies on it and
    // gets index 1, its place in the monitors list.
    hooks->desktop.monitors.push_back(ScreenRect{1920, 0, 1280, 1024});
    DialogForm form("TwoForm", QSize(603, 324));
    form.move(2200, 100);
    form.show();
    form.close();
    EXPECT_EQ(ReadInteger("TwoForm_MONITOR"), 1);
}

// ---------------------------------------------------------------- sizeable frame

TEST_F(FramesTest, SizeableOpensAtTheDefaultRectangle) {
    // Width 200 and height 0 stretch to the work area's edges: 1920 - 100 = 1820 and 1040 - 50 =
    // 990.
    WriteInteger("WinFrameLeft", 100);
    WriteInteger("WinFrameTop", 50);
    WriteInteger("WinFrameWidth", 200);
    WriteInteger("WinFrameHeight", 0);
    DialogSizeableForm form("BigForm");
    EXPECT_EQ(form.geometry(), QRect(100, 50, 1820, 990));
    EXPECT_EQ(form.IsSized, 0);
}

TEST_F(FramesTest, SizeableDefaultRectangleFromALargerScreenStaysOnThisOne) {
    // 1600x900 with the default 40-pixel task bar leaves a 1600x860 work area. The stored
    // 1920x1080 is shrunk to it.
    hooks->desktop = dalmoset::testing::OneMonitor(1600, 900);
    WriteInteger("WinFrameLeft", 0);
    WriteInteger("WinFrameTop", 0);
    WriteInteger("WinFrameWidth", 1920);
    WriteInteger("WinFrameHeight", 1080);
    DialogSizeableForm form("WideForm");
    EXPECT_EQ(form.geometry(), QRect(0, 0, 1600, 860));
}

TEST_F(FramesTest, SizeableRememberedSizeKeepsTheMinimum) {
    struct Case {
        int width, height;
        QSize expected;
    };
    // A width below 200 becomes 400, and a height below 55 becomes 200. The values 200 and 55
    // themselves are kept.
    const Case cases[] = {{150, 500, {400, 500}}, {900, 54, {900, 200}}, {900, 55, {900, 55}}};
    for (const Case& c : cases) {
        Remember("SizeForm", 10, 20, 1);
        WriteInteger("SizeForm_WIDTH", c.width);
        WriteInteger("SizeForm_HEIGHT", c.height);
        DialogSizeableForm form("SizeForm");
        EXPECT_EQ(form.geometry(), QRect(QPoint(10, 20), c.expected)) << c.width << "x" << c.height;
        EXPECT_EQ(form.IsSized, 1);
    }
}

TEST_F(FramesTest, SizeableCtrlShiftKeepsDesignedSize) {
    Remember("DesignForm", 10, 20, 1);
    WriteInteger("DesignForm_WIDTH", 1000);
    WriteInteger("DesignForm_HEIGHT", 800);
    // With both keys held, the remembered 1000x800 is ignored and the frame keeps the size it is
    // built with.
    hooks->ctrl = hooks->shift = true;
    DialogSizeableForm form("DesignForm");
    EXPECT_EQ(form.size(), QSize(722, 443));
}

TEST_F(FramesTest, SizeableF11TogglesAndTheBorderFollows) {
    WriteInteger("WinFrameLeft", 100);
    WriteInteger("WinFrameTop", 80);
    WriteInteger("WinFrameWidth", 1000);
    WriteInteger("WinFrameHeight", 700);
    DialogSizeableForm form("ToggleForm");
    // Filling the work area exactly makes the first F11 go to the default rectangle, which has a
    // border. The second F11 fills the work area again without one.
    form.setGeometry(0, 0, 1920, 1040);
    form.show();
    QTest::keyClick(&form, Qt::Key_F11);
    EXPECT_EQ(form.geometry(), QRect(100, 80, 1000, 700));
    EXPECT_EQ(form.Border(), 2);
    EXPECT_EQ(form.IsSized, 0);
    QTest::keyClick(&form, Qt::Key_F11);
    EXPECT_EQ(form.geometry(), QRect(0, 0, 1920, 1040));
    EXPECT_EQ(form.Border(), 0);
    // Covering the task bar too still shows no border.
    form.setGeometry(0, 0, 1920, 1080);
    // The geometry was set directly here, so the border is recomputed by calling AdjustBorder.
    form.AdjustBorder();
    EXPECT_EQ(form.Border(), 0);
}

TEST_F(FramesTest, SizeableCloseWritesSixKeysInOrder) {
    {
        DialogSizeableForm form("OrderForm");
        form.setGeometry(30, 40, 900, 600);
        // Set by hand so the close writes SIZED 1 together with width and height.
        form.IsSized = 1;
        form.show();
        form.close();
    }
    EXPECT_EQ(KeysWithPrefix("OrderForm_"),
              (std::vector<std::string>{"OrderForm_LEFT", "OrderForm_TOP", "OrderForm_SIZED", "OrderForm_MONITOR",
                                        "OrderForm_WIDTH", "OrderForm_HEIGHT"}));
    EXPECT_EQ(ReadInteger("OrderForm_WIDTH"), 900);
    EXPECT_EQ(ReadInteger("OrderForm_HEIGHT"), 600);
    EXPECT_EQ(ReadInteger("OrderForm_SIZED"), 1);
}

TEST_F(FramesTest, SizeableCornerAndStripResize) {
    DialogSizeableForm form("GripForm");
    form.setGeometry(100, 100, 800, 600);
    form.show();
    // Corner: press at (4, 3), move to (54, 23), which grows the frame by (50, 20) to 850x620.
    SendMouse(form.Sizer, QEvent::MouseButtonPress, QPoint(4, 3), Qt::LeftButton);
    SendMouse(form.Sizer, QEvent::MouseMove, QPoint(54, 23), Qt::LeftButton);
    SendMouse(form.Sizer, QEvent::MouseButtonRelease, QPoint(54, 23), Qt::NoButton);
    EXPECT_EQ(form.size(), QSize(850, 620));
    EXPECT_EQ(form.IsSized, 1);
    // The strips use the grab point the corner recorded last (4, 3).
    SendMouse(form.BottomPanel, QEvent::MouseButtonPress, QPoint(200, 2), Qt::LeftButton);
    // The bottom strip grows the height by 13 - 3 = 10, using the corner's recorded y of 3 rather
    // than its own press at 2.
    SendMouse(form.BottomPanel, QEvent::MouseMove, QPoint(200, 13), Qt::LeftButton);
    SendMouse(form.BottomPanel, QEvent::MouseButtonRelease, QPoint(200, 13), Qt::NoButton);
    EXPECT_EQ(form.size(), QSize(850, 630));
    SendMouse(form.WidthSizePanel, QEvent::MouseButtonPress, QPoint(2, 50), Qt::LeftButton);
    // The width strip shrinks the width by -96 - 4 = -100, using the recorded x of 4.
    SendMouse(form.WidthSizePanel, QEvent::MouseMove, QPoint(-96, 50), Qt::LeftButton);
    SendMouse(form.WidthSizePanel, QEvent::MouseButtonRelease, QPoint(-96, 50), Qt::NoButton);
    EXPECT_EQ(form.size(), QSize(750, 630));
}

TEST_F(FramesTest, ShiftClickOnMaximiseRestoresTheDefaultRectangle) {
    WriteInteger("WinFrameLeft", 10);
    WriteInteger("WinFrameTop", 20);
    WriteInteger("WinFrameWidth", 1200);
    WriteInteger("WinFrameHeight", 800);
    DialogSizeableForm form("ShiftForm");
    form.setGeometry(300, 300, 500, 400);
    form.IsSized = 1;
    // Shift held while clicking the maximise image restores the WinFrame rectangle and clears
    // sized, with no selector shown.
    hooks->shift = true;
    QTest::mouseClick(form.MaxWindowImage, Qt::LeftButton);
    EXPECT_EQ(form.geometry(), QRect(10, 20, 1200, 800));
    EXPECT_EQ(form.IsSized, 0);
}

TEST_F(FramesTest, SaveAsDefaultThenF11TwiceComesBackToTheSavedRectangle) {
    DialogSizeableForm form("SaveForm");
    form.setGeometry(150, 120, 1100, 750);
    form.show();
    bool selectorShown = false;
    // No context object: the call runs on the next loop turn, which is inside the selector's modal
    // loop. The click below does not return until that loop ends.
    QTimer::singleShot(0, [&] {
        SelectWindowForm* selector = CurrentSelectWindowForm();
        ASSERT_NE(selector, nullptr);
        selectorShown = selector->isVisible();
        // Saving the default writes the frame's current rectangle to the four WinFrame keys. The
        // selector closes and is destroyed.
        selector->Choices->SaveDefaultButton->click();
    });
    QTest::mouseClick(form.MaxWindowImage, Qt::LeftButton);  // opens the selector modally
    EXPECT_TRUE(selectorShown);
    EXPECT_EQ(CurrentSelectWindowForm(), nullptr);  // destroyed after use
    EXPECT_EQ(form.IsSized, 1);
    EXPECT_EQ(ReadInteger("WinFrameLeft"), 150);
    EXPECT_EQ(ReadInteger("WinFrameTop"), 120);
    EXPECT_EQ(ReadInteger("WinFrameWidth"), 1100);
    EXPECT_EQ(ReadInteger("WinFrameHeight"), 750);
    // The frame does not fill the work area, so the first F11 fills it. The second F11 returns to
    // the rectangle just saved.
    QTest::keyClick(&form, Qt::Key_F11);
    EXPECT_EQ(form.geometry(), QRect(0, 0, 1920, 1040));
    QTest::keyClick(&form, Qt::Key_F11);
    EXPECT_EQ(form.geometry(), QRect(150, 120, 1100, 750));
}

TEST_F(FramesTest, SelectorLayoutButtonsAndMonitorButtons) {
    hooks->desktop.monitors.push_back(ScreenRect{1920, 0, 1280, 1024});
    DialogSizeableForm form("LayoutForm");
    form.setGeometry(100, 100, 800, 600);
    form.show();
    struct Seen {
        bool m1, m2, m3, m4;
    } seen{};
    QTimer::singleShot(0, [&] {
        WindowFrameList* list = CurrentSelectWindowForm()->Choices;
        // One button per monitor is enabled: two here, so Monitor3 and Monitor4 stay disabled.
        seen = {list->Monitor1->isEnabled(), list->Monitor2->isEnabled(), list->Monitor3->isEnabled(),
                list->Monitor4->isEnabled()};
        EXPECT_TRUE(list->Monitor1->isChecked());
        // The second monitor: its bounds less the task bar; the selector stays open.
        list->Monitor2->click();
        // 1024 - 40 = 984: the second monitor's height less the task bar.
        EXPECT_EQ(form.geometry(), QRect(1920, 0, 1280, 984));
        EXPECT_TRUE(CurrentSelectWindowForm()->isVisible());
        // A layout works on the monitor of the selector, not on the one just chosen.
        list->layoutButtons[12]->click();
    });
    QTest::mouseClick(form.MaxWindowImage, Qt::LeftButton);
    EXPECT_TRUE(seen.m1 && seen.m2);
    EXPECT_FALSE(seen.m3 || seen.m4);
    // Layout 12 applied on the primary: 1920 / 2 = 960 and (1080 - 40) / 2 = 520.
    EXPECT_EQ(form.geometry(), QRect(0, 0, 960, 520));
}

TEST_F(FramesTest, SelectorSizeAndTurnButtons) {
    DialogSizeableForm form("TurnForm");
    form.setGeometry(100, 100, 800, 600);
    form.show();
    // The 1366 button gives 1366x768 at the monitor's corner. The rotate button then swaps width
    // and height.
    QTimer::singleShot(0, [&] { CurrentSelectWindowForm()->Choices->Size1366Button->click(); });
    QTest::mouseClick(form.MaxWindowImage, Qt::LeftButton);
    EXPECT_EQ(form.geometry(), QRect(0, 0, 1366, 768));
    QTimer::singleShot(0, [&] { CurrentSelectWindowForm()->Choices->RotateButton->click(); });
    QTest::mouseClick(form.MaxWindowImage, Qt::LeftButton);
    EXPECT_EQ(form.size(), QSize(768, 1366));
}
