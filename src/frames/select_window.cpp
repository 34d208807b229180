#include "select_window.h"

#include <QButtonGroup>
#include <QPainter>
#include <QShowEvent>

#include "frame_env.h"
#include "frame_geometry.h"
#include "frame_pictures.h"

namespace dalmoset {

int SelectedMonitor = 0;

namespace {

const QColor kCream(255, 248, 220);
const QSize kLayoutButton(50, 34);

QPointer<SelectWindowForm>& SelectorInstance() {
    static QPointer<SelectWindowForm> instance;
    return instance;
}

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
    layoutButtons.assign(kLayoutCount, nullptr);

    // Left column: monitor choice.
    Label1 = new QLabel("Skjerm nr.", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(14, 8, 130, 20);
    SizeLabel = new QLabel("WxH", this);
    SizeLabel->setObjectName("SizeLabel");
    SizeLabel->setGeometry(14, 28, 130, 20);
    for (QLabel* label : {Label1, SizeLabel}) label->setStyleSheet("color: white;");
    auto* monitors = new QButtonGroup(this);
    monitors->setExclusive(true);
    QToolButton** monitorButtons[] = {&M1, &M2, &M3, &M4};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString("M%1").arg(i + 1));
        button->setText(QString::number(i + 1));
        button->setProperty("tag", i);
        button->setCheckable(true);
        button->setGeometry(14 + i * 32, 52, 28, 28);
        monitors->addButton(button, i);
        connect(button, &QToolButton::clicked, this, [this, i] { M2Click(i); });
        *monitorButtons[i] = button;
    }
    M1->setChecked(true);

    // Left column: whole monitor, default rectangle, centred.
    groups_.push_back(QRect(8, 92, 140, 168));
    SpeedButton26 = LayoutButton(this, 0, QPoint(16, 100), QSize(124, 48));
    SpeedButton26->setObjectName("SpeedButton26");
    SpeedButton26->setText("Full skjerm");
    SpeedButton26->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SpeedButton26->setIconSize(QSize(40, 28));
    SpeedButton26->setIcon(QIcon(DrawLayoutPicture(0, QSize(40, 28))));
    layoutButtons[0] = SpeedButton26;
    SpeedButton25 = new QToolButton(this);
    SpeedButton25->setObjectName("SpeedButton25");
    SpeedButton25->setText("Dalmoset");
    SpeedButton25->setAutoRaise(true);
    SpeedButton25->setCursor(Qt::PointingHandCursor);
    SpeedButton25->setGeometry(16, 152, 124, 48);
    SpeedButton24 = LayoutButton(this, 5, QPoint(16, 204), QSize(124, 48));
    SpeedButton24->setObjectName("SpeedButton24");
    SpeedButton24->setText("75 %");
    SpeedButton24->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SpeedButton24->setIconSize(QSize(40, 28));
    SpeedButton24->setIcon(QIcon(DrawLayoutPicture(5, QSize(40, 28))));
    layoutButtons[5] = SpeedButton24;

    // Left column below: fixed sizes, turn, save.
    Panel6 = new Panel("Panel6", this);
    Panel6->setColour(Qt::white);
    Panel6->setGeometry(8, 276, 140, 290);
    struct SizeButton { QPushButton** button; const char* name; int width; int height; };
    const SizeButton sizes[] = {{&Panel4, "Panel4", 1024, 768}, {&Panel1, "Panel1", 1366, 768},
                                {&Panel2, "Panel2", 1600, 900}, {&Panel3, "Panel3", 1920, 1080}};
    int y = 10;
    for (const SizeButton& s : sizes) {
        auto* button = new QPushButton(QString("%1x%2").arg(s.width).arg(s.height), Panel6);
        button->setObjectName(s.name);
        button->setGeometry(10, y, 120, 38);
        button->setCursor(Qt::PointingHandCursor);
        const int w = s.width, h = s.height;
        connect(button, &QPushButton::clicked, this, [this, w, h] { SizeButtonClick(w, h); });
        *s.button = button;
        y += 44;
    }
    Panel5 = new QPushButton(QString::fromUtf8("Roter 90°"), Panel6);
    Panel5->setObjectName("Panel5");
    Panel5->setGeometry(10, y, 120, 38);
    connect(Panel5, &QPushButton::clicked, this, [this] { Panel5Click(); });
    y += 44;
    Button1 = new QPushButton("Lagre som standard", Panel6);
    Button1->setObjectName("Button1");
    Button1->setGeometry(10, y, 120, 50);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    for (QPushButton* b : {Panel5, Button1}) b->setCursor(Qt::PointingHandCursor);

    // Right column: close and the task bar choice.
    CloseImage = new ClickImage("CloseImage", this);
    CloseImage->setGeometry(299, 6, 40, 33);
    CloseImage->setPixmap(DrawPicture(Picture::Close, QSize(40, 33), Qt::white));
    connect(CloseImage, &ClickImage::clicked, this, [this] { emit done(); });
    ShowTaskbar = new QCheckBox(QString::fromUtf8("Vis oppgåvelinja"), this);
    ShowTaskbar->setObjectName("ShowTaskbar");
    ShowTaskbar->setChecked(true);
    ShowTaskbar->setGeometry(162, 46, 180, 24);
    ShowTaskbar->setStyleSheet("color: white;");

    // Right column: the six groups of layout pictures.
    const std::vector<std::vector<int>> rows[] = {
        {{3, 4}}, {{1, 2}}, {{6, 7, 8}}, {{12, 13}, {14, 15}}, {{9, 10, 11}},
        {{16, 17, 18}, {19, 20, 21}, {22, 23, 24}}};
    int top = 92;
    for (const auto& group : rows) {
        const int height = static_cast<int>(group.size()) * (kLayoutButton.height() + 4) + 8;
        groups_.push_back(QRect(160, top, 180, height));
        int rowTop = top + 6;
        for (const auto& row : group) {
            int left = 168;
            for (int layout : row) {
                layoutButtons[layout] = LayoutButton(this, layout, QPoint(left, rowTop));
                left += kLayoutButton.width() + 6;
            }
            rowTop += kLayoutButton.height() + 4;
        }
        top += height + 12;
    }
    for (QToolButton* button : layoutButtons) {
        if (!button) continue;
        const int layout = button->property("tag").toInt();
        connect(button, &QToolButton::clicked, this, [this, layout] { SpeedButton5Click(layout); });
    }
    connect(SpeedButton25, &QToolButton::clicked, this, [this] { DefaultRectangleClick(); });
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

void WindowFrameList::FrameResize() {
    const ScreenSet screens = CurrentScreens();
    SizeLabel->setText(QString("%1x%2").arg(screens.primary().width()).arg(screens.primary().height()));
    ShowTaskbar->setText("Show taskbar");
    SpeedButton26->setText("Full Screen");
    Label1->setText("Monitor no.");
    const int count = static_cast<int>(screens.monitors.size());
    M2->setEnabled(count > 1);
    M3->setEnabled(count > 2);
    M4->setEnabled(count > 3);
    SelectedMonitor = MonitorNearest(screens.monitors, FormPos);
    QToolButton* buttons[] = {M1, M2, M3, M4};
    if (SelectedMonitor >= 0 && SelectedMonitor < 4) buttons[SelectedMonitor]->setChecked(true);
}

void WindowFrameList::M2Click(int monitor) {
    const ScreenSet screens = CurrentScreens();
    // The fourth button moves the window too, as the first three do.
    if (!ResizeForm || monitor >= static_cast<int>(screens.monitors.size())) return;
    SelectedMonitor = monitor;
    QRect bounds = screens.monitors[monitor];
    SizeLabel->setText(QString("%1x%2").arg(bounds.width()).arg(bounds.height()));
    if (ShowTaskbar->isChecked()) bounds.setHeight(bounds.height() - screens.taskbarHeight());
    ResizeForm->setGeometry(bounds);
}

void WindowFrameList::SpeedButton5Click(int layout) {
    const ScreenSet screens = CurrentScreens();
    SelectedMonitor = MonitorNearest(screens.monitors, FormPos);
    if (ResizeForm) {
        const QRect monitor = screens.monitors[SelectedMonitor];
        ResizeForm->setGeometry(SetWindowLayout(ResizeForm->geometry(), layout, monitor,
                                                screens.taskbarHeight(), ShowTaskbar->isChecked()));
    }
    emit done();
}

void WindowFrameList::SizeButtonClick(int width, int height) {
    if (ResizeForm) ResizeForm->setGeometry(0, 0, width, height);
    emit done();
}

void WindowFrameList::Panel5Click() {
    if (ResizeForm) ResizeForm->resize(ResizeForm->height(), ResizeForm->width());
    emit done();
}

void WindowFrameList::DefaultRectangleClick() {
    if (ResizeForm) ResizeForm->setGeometry(StoredDefaultRect());
    emit done();
}

void WindowFrameList::Button1Click() {
    if (ResizeForm) {
        const QRect r = ResizeForm->geometry();
        FrameWriteInteger("WinFrameLeft", r.left());
        FrameWriteInteger("WinFrameHeight", r.height());
        FrameWriteInteger("WinFrameTop", r.top());
        FrameWriteInteger("WinFrameWidth", r.width());
    }
    emit done();
}

SelectWindowForm::SelectWindowForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("SelectWindowForm");
    setWindowTitle(QString::fromUtf8("Vel posisjon på skjerm"));
    setFont(FontInPixels("Segoe UI", 12));
    // The rounded groups float over the desktop: everything else is see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(347, 731);
    WindowFrameList1 = new WindowFrameList(this);
    WindowFrameList1->move(0, 0);
    connect(WindowFrameList1, &WindowFrameList::done, this, &QDialog::accept);
}

void SelectWindowForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void SelectWindowForm::FormShow() {
    WindowFrameList1->Panel6->setColour(DesktopColourOf(DesktopColour::DetailPanel));
    WindowFrameList1->FormPos = pos();
    WindowFrameList1->FrameResize();
    WindowFrameList1->Button1->setText("Save as default");
    WindowFrameList1->Panel5->setText(QString::fromUtf8("Rotate 90°"));
}

void CreateSelectWindowForm() {
    if (!SelectorInstance()) SelectorInstance() = new SelectWindowForm;
}

SelectWindowForm* CurrentSelectWindowForm() { return SelectorInstance().data(); }

void SelectWindowPosition(QWidget* window) {
    CreateSelectWindowForm();
    SelectWindowForm* selector = SelectorInstance();
    selector->WindowFrameList1->ResizeForm = window;
    const ScreenSet screens = CurrentScreens();
    selector->move(SelectorPosition(window->geometry(), selector->size(), screens.primary().height()));
    selector->exec();
    delete selector;
}

}  // namespace dalmoset
