// The borderless frame every dialog-like window of the program derives from: a thin coloured
// border, a header with a close button and a title that is also the handle for moving the
// window, and a body. The frame puts the window back where it stood when it was last closed.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "frame_widgets.h"

namespace dalmoset {

// Set by a click on the white menu picture of any frame; the menu panel reads and clears it.
extern bool WhiteMenuFlag;

class DialogForm : public QDialog {
    Q_OBJECT
public:
    // The name is the window's component name: it keys the remembered place ("<name>_LEFT" ...).
    // designClient is the size the window has before any remembered place is applied.
    DialogForm(const QString& name, QSize designClient, QWidget* parent = nullptr);

    // Components, named as the windows refer to them.
    Panel* FirstPanel = nullptr;
    Panel* Headerpanel = nullptr;
    ClickImage* WhiteMenuImage = nullptr;
    ClickImage* CloseImage = nullptr;
    ClickImage* ApplyImage = nullptr;
    ClickImage* CancelImage = nullptr;
    QLabel* HeaderLabel = nullptr;
    QProgressBar* Bar = nullptr;
    // The body between header and bar, where derived windows put their controls.
    QWidget* Body = nullptr;

    // 1 when the window stands where the user (or a remembered setting) put it.
    int IsSized = 0;
    // The title saved while the header shows coordinates during a drag.
    QString LastHeader;

    void CenterWindow();
    virtual void LoadDefaultColors();
    // The inner margin on all sides, where the window's own colour shows as the border.
    void SetBorder(int width);
    int Border() const;

protected:
    // Writes the remembered place; derived windows extend it and call this first.
    virtual void FormClose();
    virtual void FormActivate();
    virtual void FormDeactivate() {}
    virtual void CloseImageClick();
    virtual void WhiteMenuImageClick();
    virtual void HeaderLabelMouseDown(int x, int y);
    virtual void HeaderLabelMouseMove(int x, int y);
    virtual void HeaderLabelMouseUp(int x, int y);

    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    void done(int result) override;

protected:
    QVBoxLayout* outerLayout_ = nullptr;  // the window: holds FirstPanel inside the border
    QVBoxLayout* panelLayout_ = nullptr;  // FirstPanel: header, body row, bar
    QHBoxLayout* headerLayout_ = nullptr;
    QHBoxLayout* bodyRow_ = nullptr;  // Body, and the right-hand grip of the sizeable frame

    int StartX = 0;
    int StartY = 0;
    bool Drag = false;

private:
    void FormCreate();
    void RunFormClose();
    bool closeWritten_ = false;
};

}  // namespace dalmoset
