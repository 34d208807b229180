// The program's own menus: picks, dismissal, the vertical layout's measures, sub-menus and the
// check list kept in the settings.
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialog_form.h"
#include "dyn_menu.h"
#include "frames_fixture.h"

using namespace dalmoset;
using dalmoset::testing::FramesTest;

namespace {

// Runs the action on the next turn of the event loop, while the menu shown then is modal.
void OnMenu(std::function<void(DynMenuForm*)> action) {
    // Queued before ShowDynMenu starts its modal loop, so it runs inside that loop while the popup
    // is active.
    QTimer::singleShot(0, [action] {
        auto* menu = qobject_cast<DynMenuForm*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "no menu showing";
        action(menu);
    });
}

// Lines are found by object name; a line that is not visible has no such widget.
QWidget* Line(DynMenuForm* menu, int index) { return menu->findChild<QWidget*>(QString("MenuLine%1").arg(index)); }

void ClickLine(DynMenuForm* menu, int index) {
    QWidget* line = Line(menu, index);
    // ASSERT returns from this helper only, not from the calling test.
    ASSERT_NE(line, nullptr) << "line " << index;
    QTest::mouseClick(line, Qt::LeftButton);
}

// Seven lines; BackupMenu gives each line its own index as the value returned.
const char* const kBackupMenu[] = {"Backup selected",
                                   "Backup all databases",
                                   "Save documents to files",
                                   "Restore from backup",
                                   "Backup setup",
                                   "Program Information",
                                   "EXIT"};

class MenusTest : public FramesTest {
protected:
    void SetUp() override {
        FramesTest::SetUp();
        owner = std::make_unique<DialogForm>("OwnerForm", QSize(900, 700));
        // Every menu test measures against an owner placed at (200, 100).
        owner->move(200, 100);
    }
    DynMenu BackupMenu() {
        DynMenu menu;
        InitDynMenu(menu, owner.get(), 0, 0, kVerticalMenu);
        for (int i = 0; i < 7; ++i) SetDynMenuItem(menu, i, kBackupMenu[i], i);
        return menu;
    }
    std::unique_ptr<DialogForm> owner;
};

}  // namespace

TEST_F(MenusTest, InitSetsTheKindsFlags) {
    struct Case {
        int kind;
        bool back, images, checks;
    };
    const Case cases[] = {{0, true, true, false}, {1, false, false, false}, {2, false, false, false},
                          {3, true, true, false}, {4, false, false, false}, {5, false, false, true}};
    for (const Case& c : cases) {
        DynMenu menu;
        InitDynMenu(menu, owner.get(), 5, 6, c.kind);
        EXPECT_EQ(menu.ShowBackImage, c.back) << c.kind;
        EXPECT_EQ(menu.ShowImages, c.images) << c.kind;
        EXPECT_EQ(menu.ShowCheckBoxes, c.checks) << c.kind;
        // X and Y are the owner's place plus the given offset: 200 + 5 and 100 + 6.
        EXPECT_EQ(QPoint(menu.X, menu.Y), QPoint(205, 106));
    }
    WriteBool("HideMenuIcons", true);
    DynMenu menu;
    InitDynMenu(menu, owner.get(), 0, 0, kVerticalMenu);
    EXPECT_FALSE(menu.ShowImages);
    SetDynMenuItem(menu, 0, "With picture", QPixmap(8, 8), 0);
    // HideMenuIcons turns the icons off, but an item with a picture turns them back on.
    EXPECT_TRUE(menu.ShowImages);  // a picture switches the icons on again
    EXPECT_EQ(menu.Count, 1);
}

TEST_F(MenusTest, FourthLineOfTheBackupMenuReturnsThreeAndMeasuresAreKept) {
    const DynMenu menu = BackupMenu();
    int height = 0, textLeft = 0, firstTop = 0;
    QPoint at;
    OnMenu([&](DynMenuForm* form) {
        height = form->height();
        at = form->pos();
        textLeft = Line(form, 0)->x();
        firstTop = Line(form, 0)->y();
        EXPECT_NE(form->findChild<QWidget*>("MenuIcon0"), nullptr);  // the empty icon slot
        ClickLine(form, 3);
    });
    EXPECT_EQ(ShowDynMenu(menu), 3);
    // 64 above the first line, 40 per line for seven lines, and 20 below: 364.
    EXPECT_EQ(height, 64 + 7 * 40 + 20);
    EXPECT_EQ(textLeft, 70);
    EXPECT_EQ(firstTop, 64);
    EXPECT_EQ(at, QPoint(200, 100));  // a borderless owner's top-left corner
}

TEST_F(MenusTest, ClickOutsideOrBackPictureDismisses) {
    const DynMenu menu = BackupMenu();
    // A press outside the menu, a click on the back picture and Escape each dismiss it with -1.
    OnMenu([](DynMenuForm* form) { QTest::mousePress(form, Qt::LeftButton, {}, QPoint(-20, -20)); });
    EXPECT_EQ(ShowDynMenu(menu), -1);
    OnMenu([](DynMenuForm* form) { QTest::mouseClick(form->rBackImage, Qt::LeftButton); });
    EXPECT_EQ(ShowDynMenu(menu), -1);
    OnMenu([](DynMenuForm* form) { QTest::keyClick(form, Qt::Key_Escape); });
    EXPECT_EQ(ShowDynMenu(menu), -1);
}

TEST_F(MenusTest, DisabledLineCannotBePicked) {
    DynMenu menu = BackupMenu();
    menu.Items[2].Enabled = false;
    OnMenu([](DynMenuForm* form) {
        ClickLine(form, 2);
        EXPECT_TRUE(form->isVisible());
        ClickLine(form, 4);
    });
    EXPECT_EQ(ShowDynMenu(menu), 4);
}

TEST_F(MenusTest, HorizontalSubMenuPickIsOffsetByEntry) {
    DynMenu sub;
    InitDynMenu(sub, owner.get(), 0, 0, kVerticalMenu);
    SetDynMenuItem(sub, 0, "First", 0);
    SetDynMenuItem(sub, 1, "Second", 1);
    DynMenu bar;
    InitDynMenu(bar, owner.get(), 0, 0, kHorizontalMenu);
    SetDynMenuItem(bar, 0, "File", 10);
    SetDynMenuItem(bar, 1, "Edit", 11);
    SetDynMenuItem(bar, 2, "Tools", 12);
    bar.Items[2].SubMenu = &sub;
    bar.Items[1].Visible = false;
    int width = 0;
    bool editShown = true;
    OnMenu([&](DynMenuForm* form) {
        width = form->width();
        editShown = Line(form, 1) != nullptr;
        // Queued from inside the bar's loop, so it fires once the sub-menu is the active popup.
        OnMenu([](DynMenuForm* subForm) { ClickLine(subForm, 1); });
        ClickLine(form, 2);
    });
    // The sub-menu's value 1 comes back shifted for the Tools entry, as 301. The bar is as wide as
    // its owner.
    EXPECT_EQ(ShowDynMenu(bar), 301);
    EXPECT_EQ(width, owner->width());
    EXPECT_FALSE(editShown);
}

TEST_F(MenusTest, DismissedSubMenuLeavesItsParentOpen) {
    DynMenu sub;
    InitDynMenu(sub, owner.get(), 0, 0, kVerticalMenu);
    SetDynMenuItem(sub, 0, "Deeper", 7);
    DynMenu menu = BackupMenu();
    menu.Items[1].SubMenu = &sub;
    bool parentStillOpen = false;
    OnMenu([&](DynMenuForm* form) {
        OnMenu([](DynMenuForm* subForm) { QTest::mouseClick(subForm->rBackImage, Qt::LeftButton); });
        // ClickLine returns only after the sub-menu is dismissed, and the parent is still showing
        // then.
        ClickLine(form, 1);  // returns when the sub-menu is gone
        parentStillOpen = form->isVisible();
        ClickLine(form, 5);
    });
    EXPECT_EQ(ShowDynMenu(menu), 5);
    EXPECT_TRUE(parentStillOpen);
    // A pick in a vertical sub-menu is returned as it is.
    OnMenu([](DynMenuForm* form) {
        OnMenu([](DynMenuForm* subForm) { ClickLine(subForm, 0); });
        ClickLine(form, 1);
    });
    EXPECT_EQ(ShowDynMenu(menu), 7);
}

TEST_F(MenusTest, CheckListReadsAndWritesItsTicks) {
    WriteBool("Cols_1", true);
    DynMenu menu;
    InitDynMenu(menu, owner.get(), 0, 0, kCheckListMenu);
    // The ticks are read from and written to keys named Cols_ followed by the line index.
    menu.KeyPrefix = "Cols";
    SetDynMenuItem(menu, 0, "Name", 0);
    SetDynMenuItem(menu, 1, "Size", 1);
    SetDynMenuItem(menu, 2, "Date", 2);
    bool secondTicked = false;
    OnMenu([&](DynMenuForm* form) {
        auto* box = form->findChild<QCheckBox*>("MenuCheck1");
        ASSERT_NE(box, nullptr);
        secondTicked = box->isChecked();
        ClickLine(form, 2);
    });
    EXPECT_EQ(ShowDynMenu(menu), 2);
    EXPECT_TRUE(secondTicked);
    EXPECT_FALSE(ReadBool("Cols_0"));
    EXPECT_TRUE(ReadBool("Cols_1"));
    EXPECT_TRUE(ReadBool("Cols_2"));
    // ShowDynMenu saves the new tick to the settings but leaves the caller's menu unchanged.
    EXPECT_FALSE(menu.Items[2].Ticked);  // the caller's description is never changed
}
