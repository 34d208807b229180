// Menus drawn by the program itself: a caller fills a menu description and ShowDynMenu shows it
// as a borderless modal window of large flat text lines, returning the picked line's tag or -1.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_widgets.h"

namespace dalmoset {

struct DynMenu;

struct DynMenuItem {
    std::string Caption;
    QPixmap Image;  // null: no picture
    int32_t Tag = 0;
    bool Ticked = false;
    bool Visible = true;  // only the horizontal layout honours it
    bool Enabled = true;
    const DynMenu* SubMenu = nullptr;
};

inline constexpr int kDynMenuItemCount = 51;

// The layouts of the menu window.
enum DynMenuKind : uint8_t {
    kVerticalMenu = 0,
    kHorizontalMenu = 1,
    kHorizontalDownMenu = 2,
    kPopupMenu = 3,
    kVerticalRightMenu = 4,
    kCheckListMenu = 5,
};

struct DynMenu {
    std::array<DynMenuItem, kDynMenuItemCount> Items;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t OwnerClientWidth = 0;
    int32_t OwnerClientHeight = 0;
    int32_t First = 0;
    int32_t Count = 0;
    uint8_t Kind = kVerticalMenu;
    bool ShowImages = false;
    bool ShowCheckBoxes = false;
    bool ShowBackImage = false;
    std::string KeyPrefix;  // settings key prefix of the check-list layout
};

void InitDynMenu(DynMenu& menu, QWidget* owner, int x, int y, int kind);
void PlaceDynMenu(DynMenu& menu, QWidget* owner);
// Fills item `index` (0 to 50); a picture switches the icons column on.
void SetDynMenuItem(DynMenu& menu, int index, const std::string& caption, const QPixmap& image, int tag);
inline void SetDynMenuItem(DynMenu& menu, int index, const std::string& caption, int tag) {
    SetDynMenuItem(menu, index, caption, QPixmap(), tag);
}
// Shows the menu modally; the picked tag (offset by the sub-menu rules) or -1.
int ShowDynMenu(const DynMenu& menu);

// A text line of the menu: yellow under the pointer, white otherwise (aqua while a sub-menu
// opened from this menu is showing).
class DynMenuLabel : public QLabel {
    Q_OBJECT
public:
    DynMenuLabel(QWidget* parent, int index, int tag);
    int index;
    int tag;
signals:
    void clicked();
    void entered();
    void left();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class DynMenuForm : public QDialog {
    Q_OBJECT
public:
    explicit DynMenuForm(const DynMenu& menu);

    DynMenu Menu;  // the caller's description, copied
    int Result = -1;

    ClickImage* rBackImage = nullptr;
    ClickImage* LineMenuImage = nullptr;
    ClickImage* SmallCloseImage = nullptr;
    ClickImage* NextMenuImage = nullptr;

    int MenuTopMargin = 20;
    int MenuBottomMargin = 20;
    int LeftMargin = 20;
    int RightMargin = 30;
    int IconWidth = 40;
    int IconHeight = 40;
    int IconMargin = 10;
    int CheckWidth = 15;
    int CheckMargin = 10;
    int MenuLineHeight = 40;
    int LinePosX = 10;
    int LinePosY = 10;
    int MenuWidth = 0;
    int MenuHeight = 0;
    int BackImageVertMargin = 10;
    int LabelWidth = 0;
    bool Closing = false;

    // Builds the layout of the menu's kind and places the window.
    void FormShow();

    void ShowVerticalMenu();
    void ShowHorizontalMenu();
    void ShowHorizontalDownMenu();
    void ShowPopupMenu();
    void ShowVerticalRightMenu();
    void ShowCheckListMenu();

    // A pick: tag of the sender (-1 for the back picture), index of its item or -1.
    void CloseDynMenu(int tag, int index);
    void CheckMenu(int index, bool ticked);

protected:
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildVerticalType(int pointSize, int lineHeight, double factor, int firstLineTop, bool backImage);
    void AddDynMenuItem(int index);
    void AddDynMenuItemHor(int index, int& left);
    // A pickable line: a click picks it, the pointer colours it.
    void ConnectLine(DynMenuLabel* label);
    void LabelMouseEnter(DynMenuLabel* label);
    void LabelMouseLeave(DynMenuLabel* label);
    int TextLineHeight(double factor) const;
    std::vector<DynMenuLabel*> labels_;
};

// The hidden holder of pictures for menu items, created once at start.
class DynMenuImagesForm : public QWidget {
    Q_OBJECT
public:
    DynMenuImagesForm();
    QLabel* SetupImage = nullptr;
    QLabel* CloseImage = nullptr;
    QLabel* PrintImage = nullptr;
    QLabel* DatabaseImage = nullptr;
    QLabel* SaveFileImage = nullptr;
};

DynMenuImagesForm& DynMenuImages();

}  // namespace dalmoset
