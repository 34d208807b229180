/*
 * Builds a frameless dialog. Inside FirstPanel it stacks a header row of images around a caption,
 * a stretching Body and a thin hidden progress bar, and the outer layout's margin is drawn as a
 * coloured border. FormCreate, run at the end of the constructor, restores the position saved
 * under the object's name. FormClose saves the position again once per showing, reached through
 * closeEvent or done. Dragging the caption moves the window and sets IsSized to 1, while F11 or a
 * missing saved place centres it and sets IsSized to 0.
 */
#include "dialog_form.h"

#include <QCloseEvent>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPinchGesture>

#include "frame_env.h"
#include "frame_pictures.h"

namespace dalmoset {

// Set by a click on the menu image.
bool WhiteMenuFlag = false;

DialogForm::DialogForm(const QString& name, QSize designClient, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(name);
    setFont(FontInPixels("Segoe UI", 16));
    setAutoFillBackground(true);
    // The design size must be set before FormCreate, since CenterWindow centres by size().
    resize(designClient);

    outerLayout_ = new QVBoxLayout(this);
    // The margins come from SetBorder; the Window palette colour shows through them as the border.
    outerLayout_->setSpacing(0);

    FirstPanel = new Panel("FirstPanel", this);
    outerLayout_->addWidget(FirstPanel);
    panelLayout_ = new QVBoxLayout(FirstPanel);
    panelLayout_->setContentsMargins(0, 0, 0, 0);
    panelLayout_->setSpacing(0);

    Headerpanel = new Panel("Headerpanel", FirstPanel);
    Headerpanel->setAutoFillBackground(false);  // takes the colour of FirstPanel
    Headerpanel->setFixedHeight(55);
    Headerpanel->setFont(FontInPixels("Segoe UI Light", 16));
    headerLayout_ = new QHBoxLayout(Headerpanel);
    headerLayout_->setContentsMargins(0, 0, 0, 0);
    headerLayout_->setSpacing(0);

    WhiteMenuImage = new ClickImage("WhiteMenuImage", Headerpanel);
    WhiteMenuImage->setFixedSize(55, 55);
    WhiteMenuImage->setPixmap(DrawPicture(Picture::Menu, QSize(55, 55), QColor(90, 90, 90)));
    WhiteMenuImage->hide();
    CloseImage = new ClickImage("CloseImage", Headerpanel);
    CloseImage->setFixedSize(55, 55);
    CloseImage->setPixmap(DrawPicture(Picture::Close, QSize(55, 55), QColor(90, 90, 90)));
    CloseImage->setToolTip("Close");
    HeaderLabel = new QLabel(Headerpanel);
    HeaderLabel->setObjectName("HeaderLabel");
    HeaderLabel->setAlignment(Qt::AlignCenter);
    HeaderLabel->setFont(FontInPixels("Segoe UI", 24));
    HeaderLabel->setStyleSheet("color: grey;");
    HeaderLabel->setCursor(Qt::SizeAllCursor);
    HeaderLabel->setMinimumWidth(10);
    // Routes the caption's mouse events to eventFilter, which drives the drag.
    HeaderLabel->installEventFilter(this);
    ApplyImage = new ClickImage("ApplyImage", Headerpanel);
    ApplyImage->setFixedSize(32, 32);
    ApplyImage->setPixmap(DrawPicture(Picture::Apply, QSize(32, 32), QColor(0, 128, 0)));
    ApplyImage->hide();
    CancelImage = new ClickImage("CancelImage", Headerpanel);
    CancelImage->setFixedSize(32, 32);
    CancelImage->setPixmap(DrawPicture(Picture::Cancel, QSize(32, 32), QColor(170, 0, 0)));
    CancelImage->hide();
    headerLayout_->addWidget(WhiteMenuImage);
    headerLayout_->addWidget(CloseImage);
    // Stretch 1 gives the caption all the width the fixed-size images leave.
    headerLayout_->addWidget(HeaderLabel, 1);
    headerLayout_->addWidget(ApplyImage);
    headerLayout_->addWidget(CancelImage);
    panelLayout_->addWidget(Headerpanel);

    bodyRow_ = new QHBoxLayout;
    bodyRow_->setContentsMargins(0, 0, 0, 0);
    bodyRow_->setSpacing(0);
    Body = new QWidget(FirstPanel);
    Body->setObjectName("Body");
    bodyRow_->addWidget(Body, 1);
    // Header and bar have fixed heights, so Body and its row, both stretch 1, take the rest.
    panelLayout_->addLayout(bodyRow_, 1);

    Bar = new QProgressBar(FirstPanel);
    Bar->setObjectName("Bar");
    Bar->setFixedHeight(6);
    Bar->setTextVisible(false);
    Bar->hide();
    panelLayout_->addWidget(Bar);

    connect(CloseImage, &ClickImage::clicked, this, [this] { CloseImageClick(); });
    connect(WhiteMenuImage, &ClickImage::clicked, this, [this] { WhiteMenuImageClick(); });
    grabGesture(Qt::PinchGesture);

    // Runs last because LoadDefaultColors and SetBorder need FirstPanel and outerLayout_ to exist.
    FormCreate();
}

void DialogForm::FormCreate() {
    // When this setting is true, the saved place is used without pulling it back onto the screen.
    const bool pullBack = !FrameReadBool("NotAdjustWindowToScreen");
    LastHeader.clear();
    setWindowState(Qt::WindowNoState);
    LoadDefaultColors();
    Drag = false;
    SetBorder(kFrameBorderWidth);
    // Ctrl+Shift at creation is how a user rescues a window whose remembered place is
    // unusable: it keeps its designed place (centred when first shown).
    if (CtrlAndShiftHeld()) return;
    const QString name = objectName();
    const int left = FrameReadInteger(name + "_LEFT");
    const int top = FrameReadInteger(name + "_TOP");
    const int sized = FrameReadInteger(name + "_SIZED");
    // A window never saved, or saved while centred, has no 1 here and is centred.
    if (sized != 1) {
        CenterWindow();
        return;
    }
    const ScreenSet screens = CurrentScreens();
    const ScreenRect extent = CurrentDesktopExtent();
    // This is the monitor holding the window's frame before the move. With no monitors it is a
    // null QRect, whose left and top are 0.
    const QRect holder =
        screens.monitors.empty() ? QRect() : screens.monitors[MonitorOfRect(screens.monitors, frameGeometry())];
    const int l = PullBackLeft(left, pullBack, extent, holder.left());
    const int t = PullBackTop(top, pullBack, extent, holder.top());
    move(l, t);
    // Keeps the window marked as placed, so the next close saves 1 again.
    IsSized = 1;
}

void DialogForm::CenterWindow() {
    move(CenterInWorkArea(CurrentScreens().workArea, size()));
    // IsSized 0 makes the next FormClose save 0, so the following creation centres again instead
    // of using the saved place.
    IsSized = 0;
}

void DialogForm::LoadDefaultColors() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DesktopColourOf(DesktopColour::Frame));
    setPalette(pal);
    FirstPanel->setColour(DesktopColourOf(DesktopColour::Dialog));
}

void DialogForm::SetBorder(int width) { outerLayout_->setContentsMargins(width, width, width, width); }

// The left margin stands for all four, since SetBorder sets them equal.
int DialogForm::Border() const { return outerLayout_->contentsMargins().left(); }

void DialogForm::FormClose() {
    const QString name = objectName();
    const ScreenSet screens = CurrentScreens();
    FrameWriteInteger(name + "_LEFT", x());
    FrameWriteInteger(name + "_TOP", y());
    FrameWriteInteger(name + "_SIZED", IsSized);
    FrameWriteInteger(name + "_MONITOR", MonitorOfRect(screens.monitors, frameGeometry()));
}

void DialogForm::RunFormClose() {
    // One closing can pass through both closeEvent and done. The flag saves once, and showEvent
    // clears it for the next showing.
    if (closeWritten_) return;
    closeWritten_ = true;
    FormClose();
}

void DialogForm::closeEvent(QCloseEvent* event) {
    RunFormClose();
    QDialog::closeEvent(event);
}

void DialogForm::done(int result) {
    RunFormClose();
    QDialog::done(result);
}

void DialogForm::showEvent(QShowEvent* event) {
    closeWritten_ = false;
    QDialog::showEvent(event);
}

// The caption text is copied into the window title each time the window becomes active.
void DialogForm::FormActivate() { setWindowTitle(HeaderLabel->text()); }

void DialogForm::CloseImageClick() { close(); }

void DialogForm::WhiteMenuImageClick() { WhiteMenuFlag = true; }

void DialogForm::keyPressEvent(QKeyEvent* event) {
    // Only a bare F11 recentres; other keys, including F11 with modifiers, go to QDialog.
    if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
        CenterWindow();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool DialogForm::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        FormActivate();
        break;
    case QEvent::WindowDeactivate:
        FormDeactivate();
        break;
    case QEvent::Gesture: {
        // The rotate gesture closes the window; the others pass.
        auto* gesture = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gesture->gesture(Qt::PinchGesture))) {
            // Example: a finished pinch rotated -50 degrees closes the window, one rotated 30
            // passes on. Returning true skips QDialog::event.
            if (pinch->state() == Qt::GestureFinished && qAbs(pinch->totalRotationAngle()) >= 45) {
                gesture->accept(pinch);
                close();
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QDialog::event(event);
}

bool DialogForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == HeaderLabel) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (m->button() == Qt::LeftButton) {
                // Left presses are consumed; presses of other buttons pass on.
                HeaderLabelMouseDown(m->position().toPoint().x(), m->position().toPoint().y());
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            HeaderLabelMouseMove(m->position().toPoint().x(), m->position().toPoint().y());
            // Every move is consumed, even when no drag is running.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (m->button() == Qt::LeftButton) {
                HeaderLabelMouseUp(m->position().toPoint().x(), m->position().toPoint().y());
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DialogForm::HeaderLabelMouseDown(int x, int y) {
    // The press point is kept in caption coordinates.
    StartX = x;
    StartY = y;
    Drag = true;
    LastHeader = HeaderLabel->text();
}

void DialogForm::HeaderLabelMouseMove(int x, int y) {
    if (!Drag) return;
    // The caption moves with the window, so the pointer's offset from the press point is the
    // distance still to move. Pressed at (100,20) and now at (130,25), the window moves by 30,5.
    move(this->x() + x - StartX, this->y() + y - StartY);
    IsSized = 1;
    // During the drag the caption shows the window position, such as "430x205"; IsSized 1 makes
    // FormClose save it as placed.
    HeaderLabel->setText(QString("%1x%2").arg(this->x()).arg(this->y()));
}

void DialogForm::HeaderLabelMouseUp(int, int) {
    Drag = false;
    // Puts back the caption saved when the press began.
    if (!LastHeader.isEmpty()) {
        HeaderLabel->setText(LastHeader);
        LastHeader.clear();
    }
}

}  // namespace dalmoset
