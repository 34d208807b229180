/*
 * Builds and runs the placement selector. SelectWindowForm is a frameless, translucent tool dialog
 * holding one WindowFrameList. The list's buttons act on the window in ResizeForm and then emit
 * done, which the form turns into accept. SelectWindowPosition creates the form if needed, points
 * it at the window, moves it near that window, runs it modally and then deletes it. On show,
 * FormShow records the form's position in FormPos and calls FrameResize, which picks the monitor
 * nearest that position into the shared SelectedMonitor.
 */
#include "select_window.h"

#include <QButtonGroup>
#include <QPainter>
#include <QShowEvent>

#include "frame_env.h"
#include "frame_geometry.h"
#include "frame_pictures.h"
#include "translation.h"

namespace dalmoset {

int SelectedMonitor = 0;

namespace {

const QColor kCream(255, 248, 220);
const QSize kLayoutButton(50, 34);

// A guarded pointer that becomes null when the selector is deleted, so CreateSelectWindowForm can
// tell that it must build a new one.
QPointer<SelectWindowForm>& SelectorInstance() {
    static QPointer<SelectWindowForm> instance;
    return instance;
}

// Makes an auto-raised button tagged with its layout number. The icon is drawn 10 pixels narrower
// and 8 lower than the button, e.g. 40x26 for the default 50x34. The caller connects the click.
QToolButton* LayoutButton(QWidget* parent, int layout, QPoint at, QSize size = kLayoutButton) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString("SpeedButton_%1").arg(layout));
    button->setProperty("tag", layout);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setGeometry(QRect(at, size));
    button->setIcon(QIcon(DrawLayoutPicture(layout, QSize(size.width() - 10, size.height() - 8))));
    button->setIconSize(QSize(size.width() - 10, size.height() - 8));
    return button;
}

}  // namespace

WindowFrameList::WindowFrameList(QWidget* parent) : QWidget(parent) {
    setObjectName("WindowFrameList1");
    setFixedSize(347, 733);
    // One slot per layout number, left null where no button is made, so the connect loop at the
    // end can skip empty slots.
    layoutButtons.assign(kLayoutCount, nullptr);

    // Left column: monitor choice.
    MonitorLabel = new QLabel(Tr("SelectWindowForm", "Monitor no.").q(), this);
    MonitorLabel->setObjectName("Label1");
    MonitorLabel->setGeometry(14, 8, 130, 20);
    SizeLabel = new QLabel("WxH", this);
    SizeLabel->setObjectName("SizeLabel");
    SizeLabel->setGeometry(14, 28, 130, 20);
    for (QLabel* label : {MonitorLabel, SizeLabel}) label->setStyleSheet("color: white;");
    auto* monitors = new QButtonGroup(this);
    monitors->setExclusive(true);
    QToolButton** monitorButtons[] = {&Monitor1, &Monitor2, &Monitor3, &Monitor4};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString("M%1").arg(i + 1));
        button->setText(QString::number(i + 1));
        // The group id and the tag are both the monitor number counted from 0; exclusivity keeps
        // only one button checked.
        button->setProperty("tag", i);
        button->setCheckable(true);
        button->setGeometry(14 + i * 32, 52, 28, 28);
        monitors->addButton(button, i);
        connect(button, &QToolButton::clicked, this, [this, i] { MonitorClick(i); });
        *monitorButtons[i] = button;
    }
    Monitor1->setChecked(true);

    // Left column: whole monitor, default rectangle, centred.
    groups_.push_back(QRect(8, 92, 140, 168));
    // Full screen is layout 0. Its icon is redrawn at 40x28 to sit beside the text, instead of the
    // 114x40 that LayoutButton draws for a 124x48 button.
    FullScreenButton = LayoutButton(this, 0, QPoint(16, 100), QSize(124, 48));
    FullScreenButton->setObjectName("SpeedButton26");
    FullScreenButton->setText(Tr("SelectWindowForm", "Full Screen").q());
    FullScreenButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FullScreenButton->setIconSize(QSize(40, 28));
    FullScreenButton->setIcon(QIcon(DrawLayoutPicture(0, QSize(40, 28))));
    // Registering it here lets the common connect loop below give it its LayoutClick.
    layoutButtons[0] = FullScreenButton;
    // This is not a layout button; it is connected separately, at the end, to
    // DefaultRectangleClick.
    DefaultRectangleButton = new QToolButton(this);
    DefaultRectangleButton->setObjectName("SpeedButton25");
    DefaultRectangleButton->setText("Dalmoset");
    DefaultRectangleButton->setAutoRaise(true);
    DefaultRectangleButton->setCursor(Qt::PointingHandCursor);
    DefaultRectangleButton->setGeometry(16, 152, 124, 48);
    CentredButton = LayoutButton(this, 5, QPoint(16, 204), QSize(124, 48));
    CentredButton->setObjectName("SpeedButton24");
    CentredButton->setText("75 %");
    CentredButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    CentredButton->setIconSize(QSize(40, 28));
    CentredButton->setIcon(QIcon(DrawLayoutPicture(5, QSize(40, 28))));
    layoutButtons[5] = CentredButton;

    // Left column below: fixed sizes, turn, save.
    SizePanel = new Panel("Panel6", this);
    SizePanel->setColour(Qt::white);
    SizePanel->setGeometry(8, 276, 140, 290);
    struct SizeButton {
        QPushButton** button;
        const char* name;
        int width;
        int height;
    };
    // Each entry names the member it fills, the object name, and the size the button gives the
    // window.
    const SizeButton sizes[] = {{&Size1024Button, "Panel4", 1024, 768},
                                {&Size1366Button, "Panel1", 1366, 768},
                                {&Size1600Button, "Panel2", 1600, 900},
                                {&Size1920Button, "Panel3", 1920, 1080}};
    // Buttons are stacked 44 pixels apart in the panel: 10, 54, 98 and 142 for the sizes, 186 for
    // rotate and 230 for save.
    int y = 10;
    for (const SizeButton& s : sizes) {
        auto* button = new QPushButton(QString("%1x%2").arg(s.width).arg(s.height), SizePanel);
        button->setObjectName(s.name);
        button->setGeometry(10, y, 120, 38);
        button->setCursor(Qt::PointingHandCursor);
        const int w = s.width, h = s.height;
        connect(button, &QPushButton::clicked, this, [this, w, h] { SizeButtonClick(w, h); });
        *s.button = button;
        y += 44;
    }
    RotateButton = new QPushButton(Tr("SelectWindowForm", "Rotate 90°").q(), SizePanel);
    RotateButton->setObjectName("Panel5");
    RotateButton->setGeometry(10, y, 120, 38);
    connect(RotateButton, &QPushButton::clicked, this, [this] { RotateClick(); });
    y += 44;
    SaveDefaultButton = new QPushButton(Tr("SelectWindowForm", "Save as default").q(), SizePanel);
    SaveDefaultButton->setObjectName("Button1");
    SaveDefaultButton->setGeometry(10, y, 120, 50);
    connect(SaveDefaultButton, &QPushButton::clicked, this, [this] { SaveDefaultClick(); });
    for (QPushButton* b : {RotateButton, SaveDefaultButton}) b->setCursor(Qt::PointingHandCursor);

    // Right column: close and the task bar choice.
    CloseImage = new ClickImage("CloseImage", this);
    CloseImage->setGeometry(299, 6, 40, 33);
    CloseImage->setPixmap(DrawPicture(Picture::Close, QSize(40, 33), Qt::white));
    // Close only emits done, so the dialog is accepted just as after any other button, and the
    // window is left as it is.
    connect(CloseImage, &ClickImage::clicked, this, [this] { emit done(); });
    ShowTaskbar = new QCheckBox(Tr("SelectWindowForm", "Show taskbar").q(), this);
    ShowTaskbar->setObjectName("ShowTaskbar");
    // Checked by default, so the monitor and layout choices leave room for the task bar.
    ShowTaskbar->setChecked(true);
    ShowTaskbar->setGeometry(162, 46, 180, 24);
    ShowTaskbar->setStyleSheet("color: white;");

    // Right column: the six groups of layout pictures.
    const std::vector<std::vector<int>> rows[] = {{{3, 4}},      {{1, 2}},
                                                  {{6, 7, 8}},   {{12, 13}, {14, 15}},
                                                  {{9, 10, 11}}, {{16, 17, 18}, {19, 20, 21}, {22, 23, 24}}};
    // Groups stack downward from 92 with 12 pixels between them. Each inner list is one row of
    // buttons, and each number is the layout that button sets.
    int top = 92;
    for (const auto& group : rows) {
        // A group is 38 pixels per row plus 8, so one row gives 46, two give 84 and three give
        // 122.
        const int height = static_cast<int>(group.size()) * (kLayoutButton.height() + 4) + 8;
        // Stored so that paintEvent can draw the cream backing behind each group.
        groups_.push_back(QRect(160, top, 180, height));
        int rowTop = top + 6;
        for (const auto& row : group) {
            int left = 168;
            for (int layout : row) {
                layoutButtons[layout] = LayoutButton(this, layout, QPoint(left, rowTop));
                // Buttons in a row start at 168 and sit 56 pixels apart: 50 wide plus a gap of 6.
                left += kLayoutButton.width() + 6;
            }
            rowTop += kLayoutButton.height() + 4;
        }
        top += height + 12;
    }
    // This one pass connects every layout button, full screen and centred included, reading the
    // layout number back from the tag property.
    for (QToolButton* button : layoutButtons) {
        if (!button) continue;
        const int layout = button->property("tag").toInt();
        connect(button, &QToolButton::clicked, this, [this, layout] { LayoutClick(layout); });
    }
    connect(DefaultRectangleButton, &QToolButton::clicked, this, [this] { DefaultRectangleClick(); });
}

void WindowFrameList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Dark rounded backings behind the top labels, cream groups behind the buttons; the rest of
    // the selector is see-through.
    p.setBrush(QColor(40, 60, 60, 220));
    p.drawRoundedRect(QRect(8, 4, 140, 82), 10, 10);
    p.drawRoundedRect(QRect(160, 4, 180, 72), 10, 10);
    p.setBrush(kCream);
    for (const QRect& r : groups_) p.drawRoundedRect(r, 10, 10);
}

// Refreshes the labels and monitor buttons against the current screens, reading FormPos, so
// FormShow must set FormPos first. Buttons 2 to 4 are enabled only when that many monitors exist.
// The monitor nearest FormPos becomes both SelectedMonitor and the checked button.
void WindowFrameList::FrameResize() {
    const ScreenSet screens = CurrentScreens();
    SizeLabel->setText(QString("%1x%2").arg(screens.primary().width()).arg(screens.primary().height()));
    ShowTaskbar->setText(Tr("SelectWindowForm", "Show taskbar").q());
    FullScreenButton->setText(Tr("SelectWindowForm", "Full Screen").q());
    MonitorLabel->setText(Tr("SelectWindowForm", "Monitor no.").q());
    const int count = static_cast<int>(screens.monitors.size());
    Monitor2->setEnabled(count > 1);
    Monitor3->setEnabled(count > 2);
    Monitor4->setEnabled(count > 3);
    SelectedMonitor = MonitorNearest(screens.monitors, FormPos);
    QToolButton* buttons[] = {Monitor1, Monitor2, Monitor3, Monitor4};
    // The range check keeps the array index within the four buttons.
    if (SelectedMonitor >= 0 && SelectedMonitor < 4) buttons[SelectedMonitor]->setChecked(true);
}

// Moves the window to fill the chosen monitor, less the task bar height when the box is checked.
// It does not emit done, so the selector stays open.
void WindowFrameList::MonitorClick(int monitor) {
    const ScreenSet screens = CurrentScreens();
    // The fourth button moves the window too, as the first three do.
    if (!ResizeForm || monitor >= static_cast<int>(screens.monitors.size())) return;
    SelectedMonitor = monitor;
    QRect bounds = screens.monitors[monitor];
    SizeLabel->setText(QString("%1x%2").arg(bounds.width()).arg(bounds.height()));
    // For example, a 1920x1080 monitor with a 40-pixel task bar gives a 1920x1040 window at the
    // monitor's top-left corner.
    if (ShowTaskbar->isChecked()) bounds.setHeight(bounds.height() - screens.taskbarHeight());
    ResizeForm->setGeometry(bounds);
}

// A layout always applies to the monitor nearest FormPos, not to the last monitor button clicked.
// SetWindowLayout receives the current geometry, that monitor, the task bar height and the check
// box state.
void WindowFrameList::LayoutClick(int layout) {
    const ScreenSet screens = CurrentScreens();
    SelectedMonitor = MonitorNearest(screens.monitors, FormPos);
    if (ResizeForm) {
        const QRect monitor = screens.monitors[SelectedMonitor];
        ResizeForm->setGeometry(SetWindowLayout(ResizeForm->geometry(), layout, monitor, screens.taskbarHeight(),
                                                ShowTaskbar->isChecked()));
    }
    emit done();
}

void WindowFrameList::SizeButtonClick(int width, int height) {
    // Puts the window at the global origin with the fixed size.
    if (ResizeForm) ResizeForm->setGeometry(0, 0, width, height);
    emit done();
}

void WindowFrameList::RotateClick() {
    // Swaps width and height and keeps the top-left corner: 1366x768 becomes 768x1366.
    if (ResizeForm) ResizeForm->resize(ResizeForm->height(), ResizeForm->width());
    emit done();
}

void WindowFrameList::DefaultRectangleClick() {
    if (ResizeForm) ResizeForm->setGeometry(StoredDefaultRect());
    emit done();
}

// Writes the window's rectangle as four integers, each under its own key. Like the other choices,
// it closes the selector even when there is no window.
void WindowFrameList::SaveDefaultClick() {
    if (ResizeForm) {
        const QRect r = ResizeForm->geometry();
        FrameWriteInteger("WinFrameLeft", r.left());
        FrameWriteInteger("WinFrameHeight", r.height());
        FrameWriteInteger("WinFrameTop", r.top());
        FrameWriteInteger("WinFrameWidth", r.width());
    }
    emit done();
}

// A frameless, stay-on-top tool window, 347 wide like the list it holds.
SelectWindowForm::SelectWindowForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("SelectWindowForm");
    setWindowTitle(Tr("SelectWindowForm", "Choose the position on the screen").q());
    setFont(FontInPixels("Segoe UI", 12));
    // The rounded groups float over the desktop: everything else is see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(347, 731);
    Choices = new WindowFrameList(this);
    Choices->move(0, 0);
    // Every done from the list closes the dialog with accept, which ends exec in
    // SelectWindowPosition.
    connect(Choices, &WindowFrameList::done, this, &QDialog::accept);
}

void SelectWindowForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Recolours the size panel and records the position before FrameResize uses it. The translated
// texts are read again on every show.
void SelectWindowForm::FormShow() {
    Choices->SizePanel->setColour(DesktopColourOf(DesktopColour::DetailPanel));
    Choices->FormPos = pos();
    Choices->FrameResize();
    Choices->SaveDefaultButton->setText(Tr("SelectWindowForm", "Save as default").q());
    Choices->RotateButton->setText(Tr("SelectWindowForm", "Rotate 90°").q());
}

void CreateSelectWindowForm() {
    // Does nothing while a selector exists; the guarded pointer becomes null again after
    // SelectWindowPosition deletes one.
    if (!SelectorInstance()) SelectorInstance() = new SelectWindowForm;
}

SelectWindowForm* CurrentSelectWindowForm() { return SelectorInstance().data(); }

// The window is set before the move and exec, because showing runs FrameResize and every click
// acts on ResizeForm. The selector is deleted afterwards, so each call builds a fresh one.
void SelectWindowPosition(QWidget* window) {
    CreateSelectWindowForm();
    SelectWindowForm* selector = SelectorInstance();
    selector->Choices->ResizeForm = window;
    const ScreenSet screens = CurrentScreens();
    selector->move(SelectorPosition(window->geometry(), selector->size(), screens.primary().height()));
    selector->exec();
    delete selector;
}

}  // namespace dalmoset
