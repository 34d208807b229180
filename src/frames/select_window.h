// The placement selector: a small floating window with which the user snaps a sizeable window
// to part of a monitor, moves it to another monitor, gives it a fixed size, turns it, or stores
// its rectangle as the default rectangle of all sizeable windows.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <vector>

#include "frame_widgets.h"

namespace dalmoset {

// Number (from 0) of the monitor the layout buttons work on.
extern int SelectedMonitor;

// The panel group with the monitor, layout, size, turn and save buttons.
class WindowFrameList : public QWidget {
    Q_OBJECT
public:
    explicit WindowFrameList(QWidget* parent = nullptr);

    // Top-left corner of the selector when it was shown: decides the monitor of the layouts.
    QPoint FormPos;
    // The window being placed; not owned.
    QPointer<QWidget> ResizeForm;

    QLabel* Label1 = nullptr;
    QLabel* SizeLabel = nullptr;
    QToolButton* M1 = nullptr;
    QToolButton* M2 = nullptr;
    QToolButton* M3 = nullptr;
    QToolButton* M4 = nullptr;
    QToolButton* SpeedButton26 = nullptr;  // full screen, layout 0
    QToolButton* SpeedButton25 = nullptr;  // the default rectangle
    QToolButton* SpeedButton24 = nullptr;  // centred, layout 5
    ClickImage* CloseImage = nullptr;
    QCheckBox* ShowTaskbar = nullptr;
    Panel* Panel6 = nullptr;
    QPushButton* Panel4 = nullptr;  // 1024x768
    QPushButton* Panel1 = nullptr;  // 1366x768
    QPushButton* Panel2 = nullptr;  // 1600x900
    QPushButton* Panel3 = nullptr;  // 1920x1080
    QPushButton* Panel5 = nullptr;  // rotate
    QPushButton* Button1 = nullptr; // save as default
    // The layout button of each layout number (index = layout), SpeedButton26 and 24 included.
    std::vector<QToolButton*> layoutButtons;

    void FrameResize();
    void M2Click(int monitor);
    void SpeedButton5Click(int layout);
    void SizeButtonClick(int width, int height);
    void Panel5Click();
    void Button1Click();
    void DefaultRectangleClick();

signals:
    // Asks the selector to close after a button did its work.
    void done();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QRect> groups_;  // the rounded cream groups, painted behind the buttons
};

class SelectWindowForm : public QDialog {
    Q_OBJECT
public:
    explicit SelectWindowForm(QWidget* parent = nullptr);
    WindowFrameList* WindowFrameList1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void FormShow();
};

// Opens the selector for the window and returns when it has closed.
void SelectWindowPosition(QWidget* window);
// Creates the selector once at start (not shown); SelectWindowPosition re-creates it on demand.
void CreateSelectWindowForm();
// The selector while one exists (tests and the demo drive it through this).
SelectWindowForm* CurrentSelectWindowForm();

}  // namespace dalmoset
