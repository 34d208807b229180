/*
 * Builds and runs small frameless pop-up menus from a DynMenu description. A caller fills the
 * description with InitDynMenu and SetDynMenuItem, then ShowDynMenu builds a DynMenuForm holding
 * its own copy and lays it out by Kind. The form runs modally and returns the chosen tag, or -1
 * when dismissed. Each enabled line is a DynMenuLabel whose signals drive CloseDynMenu and the
 * hover colours. An item with a SubMenu opens a nested menu through ShowDynMenu and folds its
 * result into the parent's, and check-list menus keep their ticks in settings keyed by KeyPrefix
 * and item index.
 */
#include "dyn_menu.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "frame_env.h"
#include "frame_geometry.h"
#include "frame_pictures.h"

namespace dalmoset {

namespace {

// Caption colours: white at rest, yellow under the pointer, aqua for a line left while its
// sub-menu opens, grey for disabled items.
const QString kWhite = "color: rgb(255, 255, 255);";
const QString kYellow = "color: rgb(255, 255, 0);";
const QString kAqua = "color: rgb(0, 255, 255);";
const QString kGrey = "color: rgb(128, 128, 128);";

}  // namespace

// ---------------------------------------------------------------- description

void PlaceDynMenu(DynMenu& menu, QWidget* owner) {
    // MenuPosition turns the stored offset into a screen position from the owner's frame; the
    // owner's client size is kept because horizontal menus take its width.
    const QPoint at = MenuPosition(QPoint(menu.OffsetX, menu.OffsetY), owner->frameGeometry(), owner->size());
    menu.X = at.x();
    menu.Y = at.y();
    menu.OwnerClientWidth = owner->width();
    menu.OwnerClientHeight = owner->height();
}

// Resets the description for a new kind. Item slots are not cleared, only Count, and each
// SetDynMenuItem call adds one to Count whatever its index. Items are therefore expected at 0, 1,
// 2… in order, and setting the same index twice counts it twice.
void InitDynMenu(DynMenu& menu, QWidget* owner, int x, int y, int kind) {
    menu.Kind = static_cast<uint8_t>(kind);
    menu.OffsetX = x;
    menu.OffsetY = y;
    // A null owner leaves X, Y and the owner sizes unchanged.
    if (owner) PlaceDynMenu(menu, owner);
    menu.First = 0;
    menu.Count = 0;
    menu.KeyPrefix.clear();
    menu.ShowBackImage = kind == kVerticalMenu || kind == kPopupMenu;
    // Icons start on only for vertical and popup-style kinds, and only while HideMenuIcons is off.
    // SetDynMenuItem turns them on again for any item with a picture, but a check list clears that
    // again in ShowCheckListMenu.
    menu.ShowImages = !(FrameReadBool("HideMenuIcons") || kind == kHorizontalMenu || kind == kHorizontalDownMenu ||
                        kind == kVerticalRightMenu);
    menu.ShowCheckBoxes = kind == kCheckListMenu;
    if (kind == kCheckListMenu) menu.ShowImages = false;
}

void SetDynMenuItem(DynMenu& menu, int index, const std::string& caption, const QPixmap& image, int tag) {
    // Out-of-range indexes are ignored and not counted.
    if (index < 0 || index >= kDynMenuItemCount) return;
    DynMenuItem& item = menu.Items[index];
    item.Caption = caption;
    item.Image = image;
    item.Tag = tag;
    item.Ticked = false;
    item.Visible = true;
    item.Enabled = true;
    item.SubMenu = nullptr;
    menu.Count += 1;
    if (!image.isNull()) menu.ShowImages = true;
}

int ShowDynMenu(const DynMenu& menu) {
    DynMenuForm form(menu);
    form.FormShow();
    // Blocks until the menu accepts or rejects; Result then holds the picked tag or -1.
    form.exec();
    return form.Result;
}

// ---------------------------------------------------------------- line label

DynMenuLabel::DynMenuLabel(QWidget* parent, int index, int tag) : QLabel(parent), index(index), tag(tag) {
    setObjectName(QString("MenuLine%1").arg(index));
    // A translucent background lets the form's menu colour show behind the caption.
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(kWhite);
}

void DynMenuLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit entered();
}

void DynMenuLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    emit left();
}

void DynMenuLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release counts as a click only inside the label, so dragging off a line cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// ---------------------------------------------------------------- menu window

DynMenuForm::DynMenuForm(const DynMenu& menu) : QDialog(nullptr, Qt::Popup | Qt::FramelessWindowHint), Menu(menu) {
    setObjectName("DynMenuForm");
    setFont(FontInPixels("Segoe UI", 16));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DesktopColourOf(DesktopColour::MenuPanel));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    rBackImage = new ClickImage("rBackImage", this);
    rBackImage->setFixedSize(34, 34);
    rBackImage->setPixmap(DrawPicture(Picture::Back, QSize(34, 34), Qt::white));
    // Tag -1 on the back picture makes its CloseDynMenu call end the menu as a dismissal.
    rBackImage->tag = -1;
    rBackImage->hide();
    LineMenuImage = new ClickImage("MenuImage26", this);
    LineMenuImage->setFixedSize(26, 26);
    LineMenuImage->setPixmap(DrawPicture(Picture::Menu, QSize(26, 26), Qt::white));
    LineMenuImage->tag = -1;
    LineMenuImage->hide();
    SmallCloseImage = new ClickImage("SmallCloseImage", this);
    SmallCloseImage->setFixedSize(17, 17);
    SmallCloseImage->setPixmap(DrawPicture(Picture::Close, QSize(17, 17), Qt::white));
    SmallCloseImage->hide();
    NextMenuImage = new ClickImage("NextMenuImage", this);
    NextMenuImage->setFixedSize(17, 17);
    NextMenuImage->setPixmap(DrawPicture(Picture::NextArrow, QSize(17, 17), Qt::white));
    NextMenuImage->hide();
    // The back picture goes through CloseDynMenu with -1, which accepts; the other three pictures
    // reject. Result is -1 either way.
    connect(rBackImage, &ClickImage::clicked, this, [this] { CloseDynMenu(-1, -1); });
    for (ClickImage* image : {LineMenuImage, SmallCloseImage, NextMenuImage})
        connect(image, &ClickImage::clicked, this, [this] {
            Result = -1;
            reject();
        });
}

int DynMenuForm::TextLineHeight(double factor) const {
    return MenuLineHeightFor(QFontMetrics(font()).height(), factor);
}

// Any kind not listed, kVerticalMenu included, gets the vertical layout.
void DynMenuForm::FormShow() {
    switch (Menu.Kind) {
    case kHorizontalMenu:
        ShowHorizontalMenu();
        break;
    case kHorizontalDownMenu:
        ShowHorizontalDownMenu();
        break;
    case kPopupMenu:
        ShowPopupMenu();
        break;
    case kVerticalRightMenu:
        ShowVerticalRightMenu();
        break;
    case kCheckListMenu:
        ShowCheckListMenu();
        break;
    default:
        ShowVerticalMenu();
        break;
    }
}

// Lays out the vertical kinds. It sets the point size and line height, places the back picture
// above the lines if asked, and sizes the text column to the widest caption from First to Count.
// It then adds each line and sets the window geometry. With a widest caption of 120 pixels, the
// width is LeftMargin + 120 + RightMargin, plus the check or icon column.
void DynMenuForm::BuildVerticalType(int pointSize, int lineHeight, double factor, int firstLineTop, bool backImage) {
    QFont f = font();
    f.setPointSize(pointSize);
    setFont(f);
    // Without a fixed line height the line is the text height times the factor.
    MenuLineHeight = lineHeight > 0 ? lineHeight : TextLineHeight(factor);
    LinePosY = firstLineTop;
    LinePosX = LeftMargin;
    if (backImage) {
        rBackImage->move(LeftMargin / 2, MenuTopMargin / 2);
        rBackImage->show();
        // The back picture pushes the first line down by its height plus a margin.
        LinePosY += rBackImage->height() + BackImageVertMargin;
    }
    const QFontMetrics metrics(font());
    LabelWidth = 0;
    for (int i = Menu.First; i < Menu.Count; ++i)
        LabelWidth = std::max(LabelWidth, metrics.horizontalAdvance(QString::fromStdString(Menu.Items[i].Caption)));
    MenuWidth = LeftMargin + LabelWidth + RightMargin;
    if (Menu.ShowCheckBoxes) MenuWidth += CheckWidth + CheckMargin;
    else if (Menu.ShowImages) MenuWidth += IconWidth + IconMargin;
    for (int i = Menu.First; i < Menu.Count; ++i) AddDynMenuItem(i);
    // LeftMargin doubles as the bottom margin.
    MenuHeight = LinePosY + LeftMargin;
    setGeometry(Menu.X, Menu.Y, MenuWidth, MenuHeight);
}

void DynMenuForm::ShowVerticalMenu() {
    if (Menu.ShowImages) BuildVerticalType(14, 40, 0, MenuTopMargin, Menu.ShowBackImage);
    else BuildVerticalType(12, 0, 1.3, MenuTopMargin, Menu.ShowBackImage);
}

void DynMenuForm::ShowHorizontalDownMenu() { BuildVerticalType(12, 0, 1.3, 0, false); }

void DynMenuForm::ShowPopupMenu() {
    if (Menu.ShowImages) {
        BuildVerticalType(14, 40, 0, MenuTopMargin, true);
    } else {
        QFont f = font();
        f.setPointSize(12);
        setFont(f);
        // The font is set first so the metrics give the 12-point height; lines are twice that.
        BuildVerticalType(12, 2 * QFontMetrics(font()).height(), 0, MenuTopMargin, true);
    }
    // The back picture was created before the labels, so it is raised to stay above them.
    rBackImage->raise();
}

void DynMenuForm::ShowVerticalRightMenu() {
    // Unlike the other vertical kinds, the first line starts at LeftMargin from the top.
    BuildVerticalType(12, 0, 1.3, LeftMargin, false);
    // An empty strip over the left margin, so the pointer there still counts as inside.
    auto* strip = new QLabel(this);
    strip->setObjectName("LeftMarginLabel");
    strip->setGeometry(0, 0, LeftMargin, height());
    strip->lower();
    strip->show();
}

void DynMenuForm::ShowCheckListMenu() {
    // Ticks are read from settings named KeyPrefix_index before layout, so the boxes start in
    // their stored state.
    for (int i = Menu.First; i < Menu.Count; ++i)
        Menu.Items[i].Ticked = FrameReadBool(QString::fromStdString(Menu.KeyPrefix) + "_" + QString::number(i));
    Menu.ShowImages = false;
    Menu.ShowCheckBoxes = true;
    BuildVerticalType(12, 0, 1.3, 0, false);
}

void DynMenuForm::ShowHorizontalMenu() {
    QFont f = font();
    f.setPointSize(12);
    setFont(f);
    MenuLineHeight = TextLineHeight(1.5);
    LineMenuImage->move(0, (MenuLineHeight - LineMenuImage->height()) / 2);
    LineMenuImage->show();
    // Items start right of the menu picture and are laid out left to right.
    int left = LineMenuImage->width() + IconMargin;
    for (int i = Menu.First; i < Menu.Count; ++i) {
        // Only this horizontal layout skips items whose Visible is false.
        if (!Menu.Items[i].Visible) continue;
        AddDynMenuItemHor(i, left);
    }
    // The bar spans the owner's client width, not the width of its items.
    MenuWidth = Menu.OwnerClientWidth;
    MenuHeight = MenuLineHeight;
    setGeometry(Menu.X, Menu.Y, MenuWidth, MenuHeight);
}

// Adds one line at LinePosY: a check box or an icon slot in the left column, then the caption,
// then an arrow for a sub-menu. It then advances LinePosY by one line height.
void DynMenuForm::AddDynMenuItem(int index) {
    const DynMenuItem& item = Menu.Items[index];
    auto* label = new DynMenuLabel(this, index, item.Tag);
    int labelLeft = LeftMargin;
    if (Menu.ShowCheckBoxes) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString("MenuCheck%1").arg(index));
        box->setGeometry(LeftMargin, LinePosY, CheckWidth + CheckMargin, MenuLineHeight);
        box->setChecked(item.Ticked);
        box->setProperty("tag", item.Tag);
        // The box's own click only records the tick in memory; clicking the caption goes through
        // CloseDynMenu, which flips and saves it.
        connect(box, &QCheckBox::clicked, this, [this, index](bool on) { CheckMenu(index, on); });
        labelLeft += CheckWidth + CheckMargin;
    } else if (Menu.ShowImages) {
        labelLeft += IconWidth + IconMargin;
        auto* icon = new ClickImage(QString("MenuIcon%1").arg(index), this);
        // The icon is never taller than the line.
        icon->setGeometry(LeftMargin, LinePosY, IconWidth, std::min(IconHeight, MenuLineHeight));
        if (!item.Image.isNull()) {
            icon->setPixmap(item.Image);
            icon->tag = item.Tag;
            // A disabled item's picture is shown but has no action.
            if (item.Enabled)
                connect(icon, &ClickImage::clicked, this, [this, tag = item.Tag, index] { CloseDynMenu(tag, index); });
        } else {
            // An empty slot keeps the texts in one column.
            icon->tag = -1;
            icon->setCursor(Qt::ArrowCursor);
        }
    }
    label->setGeometry(labelLeft, LinePosY, LabelWidth, MenuLineHeight);
    label->setText(QString::fromStdString(item.Caption));
    if (item.Enabled) {
        ConnectLine(label);
    } else {
        label->setStyleSheet(kGrey);
        label->setCursor(Qt::ArrowCursor);
    }
    labels_.push_back(label);
    if (item.SubMenu) {
        // The arrow sits just right of the text column, in the right margin.
        auto* arrow = new QLabel(this);
        arrow->setObjectName(QString("MenuArrow%1").arg(index));
        arrow->setPixmap(NextMenuImage->pixmap());
        arrow->setAlignment(Qt::AlignCenter);
        const int arrowHeight = NextMenuImage->height();
        // The arrow is centred on the line: a line at 50 with height 40 and a 17-pixel arrow gives
        // a top of 50 + 20 − 8 = 62.
        arrow->setGeometry(labelLeft + LabelWidth, LinePosY + MenuLineHeight / 2 - arrowHeight / 2, 17, arrowHeight);
    }
    LinePosY += MenuLineHeight;
}

void DynMenuForm::AddDynMenuItemHor(int index, int& left) {
    const DynMenuItem& item = Menu.Items[index];
    auto* label = new DynMenuLabel(this, index, item.Tag);
    const QString text = QString::fromStdString(item.Caption);
    const int width = QFontMetrics(font()).horizontalAdvance(text);
    label->setGeometry(left, 0, width, MenuLineHeight);
    label->setText(text);
    if (item.Enabled) ConnectLine(label);
    else label->setStyleSheet(kGrey);
    labels_.push_back(label);
    // Neighbouring items are separated by LeftMargin pixels.
    left += width + LeftMargin;
}

void DynMenuForm::ConnectLine(DynMenuLabel* label) {
    connect(label, &DynMenuLabel::clicked, this, [this, label] { CloseDynMenu(label->tag, label->index); });
    connect(label, &DynMenuLabel::entered, this, [this, label] { LabelMouseEnter(label); });
    connect(label, &DynMenuLabel::left, this, [this, label] { LabelMouseLeave(label); });
}

void DynMenuForm::LabelMouseEnter(DynMenuLabel* label) { label->setStyleSheet(kYellow); }

// Closing is true while a sub-menu is open, so the line left to reach it stays aqua.
void DynMenuForm::LabelMouseLeave(DynMenuLabel* label) { label->setStyleSheet(Closing ? kAqua : kWhite); }

void DynMenuForm::CheckMenu(int index, bool ticked) {
    // Changed ticks reach the settings only in CloseDynMenu, which writes them all.
    if (index >= 0 && index < kDynMenuItemCount) Menu.Items[index].Ticked = ticked;
}

// Ends the menu with tag as Result, after two special cases. A picked check-list line flips its
// tick and every tick is saved. An item with a sub-menu opens that menu beside its label, and this
// menu closes only if the sub-menu returns a tag.
void DynMenuForm::CloseDynMenu(int tag, int index) {
    Closing = true;
    Result = tag;
    const bool haveItem = index >= 0 && index < kDynMenuItemCount;
    if (Menu.Kind == kCheckListMenu && Result != -1 && haveItem) {
        Menu.Items[index].Ticked = !Menu.Items[index].Ticked;
        for (int i = Menu.First; i < Menu.Count; ++i)
            FrameWriteBool(QString::fromStdString(Menu.KeyPrefix) + "_" + QString::number(i), Menu.Items[i].Ticked);
    }
    if (Result != -1 && Menu.Kind != kVerticalRightMenu && haveItem && Menu.Items[index].SubMenu) {
        // A copy, so the nested form gets its own X and Y without changing the stored sub-menu.
        DynMenu sub = *Menu.Items[index].SubMenu;
        DynMenuLabel* label = nullptr;
        for (DynMenuLabel* l : labels_)
            if (l->index == index) label = l;
        if (label && (Menu.Kind == kVerticalMenu || Menu.Kind == kHorizontalDownMenu)) {
            // Vertical kinds open the sub-menu right of the caption, with its top raised by
            // LeftMargin; the horizontal bar opens it just below the item.
            sub.X = x() + label->x() + label->width() + RightMargin;
            sub.Y = y() + label->y() - LeftMargin;
        } else if (label && Menu.Kind == kHorizontalMenu) {
            sub.X = x() + label->x() - LeftMargin;
            sub.Y = y() + label->y() + label->height();
        }
        // For horizontal menus the sub-menu's tag is offset by (index+1)×100: tag 3 picked in item
        // 2's sub-menu returns 2×100+100+3 = 303. Other kinds return the sub-menu's tag unchanged.
        const int base = Menu.Kind == kHorizontalMenu ? index * 100 + 100 : 0;
        const int picked = ShowDynMenu(sub);
        // Cleared so leaving lines colours them white again.
        Closing = false;
        if (label) label->setStyleSheet(kWhite);
        if (picked == -1) {
            // A dismissed sub-menu leaves this menu open for another pick.
            Result = -1;
            return;
        }
        Result = base + picked;
    }
    accept();
}

void DynMenuForm::leaveEvent(QEvent* event) {
    QDialog::leaveEvent(event);
    // Only these kinds close when the pointer leaves. The Closing check keeps an opening sub-menu,
    // which draws the pointer away, from dismissing this one.
    const bool closesOnLeave =
        Menu.Kind == kHorizontalDownMenu || Menu.Kind == kVerticalRightMenu || Menu.Kind == kCheckListMenu;
    if (closesOnLeave && !Closing && isVisible()) {
        Result = -1;
        reject();
    }
}

void DynMenuForm::keyPressEvent(QKeyEvent* event) {
    // Escape dismisses with -1.
    if (event->key() == Qt::Key_Escape) {
        Result = -1;
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- picture holder

DynMenuImagesForm::DynMenuImagesForm() {
    setObjectName("DynMenuImagesForm");
    struct Entry {
        QLabel** label;
        const char* name;
        Picture picture;
    };
    // Each picture becomes a 40×40 label placed side by side at x 0, 40, 80, 120 and 160, and its
    // pointer is stored in the matching member.
    const Entry entries[] = {{&SetupImage, "SetupImage", Picture::Setup},
                             {&CloseImage, "CloseImage", Picture::Close},
                             {&PrintImage, "PrintImage", Picture::Print},
                             {&DatabaseImage, "DatabaseImage", Picture::Database},
                             {&SaveFileImage, "SaveFileImage", Picture::SaveFile}};
    int left = 0;
    for (const Entry& e : entries) {
        auto* label = new QLabel(this);
        label->setObjectName(e.name);
        label->setGeometry(left, 0, 40, 40);
        label->setPixmap(DrawPicture(e.picture, QSize(40, 40), Qt::white));
        *e.label = label;
        left += 40;
    }
}

DynMenuImagesForm& DynMenuImages() {
    // Created on the first call and never deleted, so every caller shares one set of pictures.
    static DynMenuImagesForm* holder = new DynMenuImagesForm;
    return *holder;
}

}  // namespace dalmoset
