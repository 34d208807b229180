/*
 * Turns the dialog frame into a resizable working window. The constructor adds three header
 * buttons, a right-hand strip, a bottom strip and a corner grip. CreateSizeable then restores the
 * remembered size, or a shared default rectangle, and fits it onto the nearest monitor. The three
 * grips send their mouse events through eventFilter, which resizes the window while a drag flag is
 * set. Grip release, the end of a header drag, F11, the placement button and showing the window
 * all end in AdjustBorder, so the border width follows the new rectangle.
 */
#include "dialog_sizeable_form.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <stdexcept>

#include "dialogs.h"
#include "frame_env.h"
#include "frame_pictures.h"
#include "platform.h"
#include "select_window.h"
#include "translation.h"

namespace dalmoset {

DialogSizeableForm::DialogSizeableForm(const QString& name, QSize designClient, QWidget* parent)
    : DialogForm(name, designClient, parent) {
    Headerpanel->setAutoFillBackground(true);
    HeaderLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    HeaderLabel->setContentsMargins(8, 0, 8, 0);
    QFont headerFont = HeaderLabel->font();
    headerFont.setPixelSize(21);
    HeaderLabel->setFont(headerFont);
    HeaderLabel->setStyleSheet("color: white;");
    // The close and menu pictures are redrawn in white at 55 pixels to stand out on the filled
    // header.
    CloseImage->setPixmap(DrawPicture(Picture::Close, QSize(55, 55), Qt::white));
    WhiteMenuImage->setPixmap(DrawPicture(Picture::Menu, QSize(55, 55), Qt::white));

    // The 56-pixel panel at the right end of the header holds three 18-pixel buttons with 1-pixel
    // gaps: 3×18 + 2×1 = 56, so they fit exactly.
    TopRightPanel = new Panel("TopRightPanel", Headerpanel);
    TopRightPanel->setAutoFillBackground(false);
    TopRightPanel->setFixedWidth(56);
    auto* buttons = new QHBoxLayout(TopRightPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    // Each button is parented to TopRightPanel and appended to its row, so the order of the calls
    // below is the left-to-right order.
    auto makeButton = [&](const char* objectName, Picture picture, const Tr& hint) {
        auto* image = new ClickImage(objectName, TopRightPanel);
        image->setFixedSize(18, 18);
        image->setPixmap(DrawPicture(picture, QSize(18, 18), Qt::white));
        image->setToolTip(hint.q());
        buttons->addWidget(image, 0, Qt::AlignVCenter);
        return image;
    };
    MinimizeWindowImage =
        makeButton("MinimizeWindowImage", Picture::Minimize, Tr("DialogSizeableForm", "Minimize the program"));
    MaxWindowImage = makeButton("MaxWindowImage", Picture::Maximize,
                                Tr("DialogSizeableForm", "Hold down the Shift key to maximize to the whole screen"));
    SetupImage = makeButton("SetupImage", Picture::Setup, Tr("DialogSizeableForm", "Setup / Settings"));
    headerLayout_->addWidget(TopRightPanel);

    // Added after Body in the body row, so this 5-pixel strip sits at the window's right edge and
    // drags the width.
    WidthSizePanel = new Panel("WidthSizePanel", FirstPanel);
    WidthSizePanel->setFixedWidth(5);
    WidthSizePanel->setCursor(Qt::SizeHorCursor);
    bodyRow_->addWidget(WidthSizePanel);

    // The bottom strip goes last in the panel layout, below the progress bar; the stretch pushes
    // the 8×6 corner grip to its right end.
    BottomPanel = new Panel("BottomPanel", FirstPanel);
    BottomPanel->setFixedHeight(6);
    BottomPanel->setCursor(Qt::SizeVerCursor);
    BottomPanel->setColour(QColor(173, 216, 230));
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    Sizer = new Panel("Sizer", BottomPanel);
    Sizer->setFixedSize(8, 6);
    Sizer->setCursor(Qt::SizeFDiagCursor);
    Sizer->setColour(QColor(128, 128, 128));
    bottom->addWidget(Sizer);
    panelLayout_->addWidget(BottomPanel);

    // The frame itself receives the grips' events; eventFilter below turns presses, moves and
    // releases into resizing.
    for (QWidget* grip :
         {static_cast<QWidget*>(Sizer), static_cast<QWidget*>(BottomPanel), static_cast<QWidget*>(WidthSizePanel)})
        grip->installEventFilter(this);

    connect(MinimizeWindowImage, &ClickImage::clicked, this, [this] { MinimizeWindowImageClick(); });
    connect(MaxWindowImage, &ClickImage::clicked, this, [this] { MaxWindowImageClick(); });
    // F11 reaches the frame whatever control has the focus.
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::WindowShortcut);
    connect(f11, &QShortcut::activated, this, [this] { ToggleWorkArea(); });

    // Runs only after all grips exist, because the LoadDefaultColors call inside it colours
    // WidthSizePanel and Headerpanel.
    CreateSizeable();
}

// Resets the drag state, then picks the starting rectangle: the stored size when _SIZED is 1, else
// the shared default fitted to the work area. Holding Ctrl and Shift during creation returns early
// and keeps the geometry the base frame set.
void DialogSizeableForm::CreateSizeable() {
    try {
        LoadDefaultColors();
        SizeX = 0;
        SizeY = 0;
        Sizeing = VertSizeing = HorSizeing = false;
        if (CtrlAndShiftHeld()) return;
        const QString name = objectName();
        const int width = FrameReadInteger(name + "_WIDTH");
        const int height = FrameReadInteger(name + "_HEIGHT");
        const int sized = FrameReadInteger(name + "_SIZED");
        QRect rect;
        if (sized == 1) {
            // Keeps the current position and takes only the stored width and height.
            rect = QRect(pos(), QSize(width, height));
            IsSized = 1;
        } else {
            rect = SizeableDefaultRect(StoredDefaultRect(), CurrentScreens().workArea);
            IsSized = 0;
        }
        // The minimum is applied before fitting, so the fit works on the final size.
        rect.setSize(SizeableMinimum(rect.size()));
        // Numbers stored on a larger screen must not put the window partly off this one.
        const ScreenSet screens = CurrentScreens();
        if (!screens.monitors.empty()) {
            const int monitor = MonitorNearest(screens.monitors, rect.topLeft());
            // Index 0 is fitted to the work area; any other monitor is fitted to its whole
            // rectangle.
            rect = FitIntoArea(rect, monitor == 0 ? screens.workArea : screens.monitors[monitor]);
        }
        setGeometry(rect);
    } catch (const std::exception&) {
        CurrentDialogs().ShowMessage("", Tr("DialogSizeableForm", "-- Error in TDialogSizeableForm.FormCreate "),
                                     MessageKind::Error);
    }
}

void DialogSizeableForm::LoadDefaultColors() {
    DialogForm::LoadDefaultColors();
    // The right strip takes FirstPanel's colour so it blends with the panel; the bottom strip
    // keeps the light blue set in the constructor.
    Headerpanel->setColour(DesktopColourOf(DesktopColour::TopPanel));
    WidthSizePanel->setColour(FirstPanel->colour());
}

void DialogSizeableForm::SetDefaultPosition() {
    // IsSized 0 marks the window as standing at the default rather than at a user-chosen place.
    setGeometry(StoredDefaultRect());
    IsSized = 0;
}

void DialogSizeableForm::AdjustBorder() {
    const ScreenSet screens = CurrentScreens();
    // The border width depends on the window's rectangle, the work area and the primary screen's
    // height, so it is recomputed after every placement change.
    SetBorder(BorderFor(geometry(), screens.workArea, screens.primary().height()));
}

void DialogSizeableForm::ToggleWorkArea() {
    const ScreenSet screens = CurrentScreens();
    // The target is rebuilt at 0,0 with only the work area's size. Only a window exactly at 0,0
    // with that size counts as full and goes back to the default; any other placement, even a
    // nearly full one, is set to full.
    const QRect work(0, 0, screens.workArea.width(), screens.workArea.height());
    const bool full = x() == 0 && y() == 0 && height() == work.height() && width() == work.width();
    if (full) SetDefaultPosition();
    else setGeometry(work);
    AdjustBorder();
}

void DialogSizeableForm::FormClose() {
    DialogForm::FormClose();
    // Written after the base call stores the place; CreateSizeable reads these back when _SIZED is
    // 1.
    FrameWriteInteger(objectName() + "_WIDTH", width());
    FrameWriteInteger(objectName() + "_HEIGHT", height());
}

void DialogSizeableForm::HeaderLabelMouseUp(int x, int y) {
    DialogForm::HeaderLabelMouseUp(x, y);
    // A header drag may leave the window on another screen or filling the work area, so the border
    // is recomputed.
    AdjustBorder();
}

void DialogSizeableForm::MinimizeWindowImageClick() {
    // From the normal state it minimises; from any other state, minimised or maximised, it returns
    // to normal.
    if (windowState() == Qt::WindowNoState) showMinimized();
    else showNormal();
}

void DialogSizeableForm::MaxWindowImageClick() {
    // With Shift the window goes back to the default rectangle; otherwise the placement selector
    // positions it and it counts as user-placed.
    if (ShiftDown()) {
        SetDefaultPosition();
    } else {
        SelectWindowPosition(this);
        IsSized = 1;
    }
    AdjustBorder();
}

void DialogSizeableForm::keyPressEvent(QKeyEvent* event) {
    // F11 is the shortcut's; the frame's centring does not apply here.
    if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
        ToggleWorkArea();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogSizeableForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    // Only the minimised bit is cleared, so another state bit such as maximised is kept.
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
    AdjustBorder();
}

// Consumes mouse press, move and release on the three grips; other events and other watched
// objects go to the base filter.
bool DialogSizeableForm::eventFilter(QObject* watched, QEvent* event) {
    const bool isSizer = watched == Sizer;
    const bool isStrip = watched == BottomPanel || watched == WidthSizePanel;
    if (!isSizer && !isStrip) return DialogForm::eventFilter(watched, event);
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove &&
        event->type() != QEvent::MouseButtonRelease)
        return DialogForm::eventFilter(watched, event);
    auto* m = static_cast<QMouseEvent*>(event);
    const QPoint p = m->position().toPoint();
    if (isSizer) {
        if (event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
            // The corner grip records where inside it the button went down, and each move grows
            // the window by the pointer's offset from that point. Example: pressed at (4,3), moved
            // to (10,5), the window grows 6 wide and 2 high. The grip moves with the corner, so
            // the next offset is again measured from (4,3).
            SizeX = p.x();
            SizeY = p.y();
            Sizeing = true;
        } else if (event->type() == QEvent::MouseMove && Sizeing) {
            resize(width() + p.x() - SizeX, height() + p.y() - SizeY);
            IsSized = 1;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Any button's release ends the drag, not only the left one.
            Sizeing = false;
            AdjustBorder();
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
        // Only the left button arms a strip: the bottom strip sizes the height and the right strip
        // the width.
        if (watched == BottomPanel) VertSizeing = true;
        else HorSizeing = true;
    } else if (event->type() == QEvent::MouseMove) {
        // The grab point is the one the corner grip recorded last (0 after creation), so the
        // strip's top or left edge stays under the pointer.
        if (VertSizeing) {
            resize(width(), height() + p.y() - SizeY);
            IsSized = 1;
        }
        if (HorSizeing) {
            resize(width() + p.x() - SizeX, height());
            IsSized = 1;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // Both flags are cleared whichever strip was released.
        VertSizeing = false;
        HorSizeing = false;
        AdjustBorder();
    }
    return true;
}

}  // namespace dalmoset
