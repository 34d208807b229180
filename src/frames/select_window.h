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

    QLabel* MonitorLabel = nullptr;
    QLabel* SizeLabel = nullptr;
    QToolButton* Monitor1 = nullptr;
    QToolButton* Monitor2 = nullptr;
    QToolButton* Monitor3 = nullptr;
    QToolButton* Monitor4 = nullptr;
    QToolButton* FullScreenButton = nullptr;  // layout 0
    QToolButton* DefaultRectangleButton = nullptr;
    QToolButton* CentredButton = nullptr;  // layout 5
    ClickImage* CloseImage = nullptr;
    QCheckBox* ShowTaskbar = nullptr;
    Panel* SizePanel = nullptr;
    QPushButton* Size1024Button = nullptr;  // 1024x768
    QPushButton* Size1366Button = nullptr;  // 1366x768
    QPushButton* Size1600Button = nullptr;  // 1600x900
    QPushButton* Size1920Button = nullptr;  // 1920x1080
    QPushButton* RotateButton = nullptr;
    QPushButton* SaveDefaultButton = nullptr;
    // The layout button of each layout number (index = layout), FullScreenButton and
    // CentredButton included.
    std::vector<QToolButton*> layoutButtons;

    void FrameResize();
    void MonitorClick(int monitor);
    void LayoutClick(int layout);
    void SizeButtonClick(int width, int height);
    void RotateClick();
    void SaveDefaultClick();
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
    WindowFrameList* Choices = nullptr;  // every placement choice of the selector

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
