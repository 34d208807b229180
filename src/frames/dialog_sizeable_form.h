// The frame of the large working windows: the dialog frame plus three resize grips, buttons to
// minimise, to reach the placement selector and for the window's own settings, and a default
// rectangle shared by all sizeable windows. Filling the work area hides the border.
#pragma once

#include "dialog_form.h"

namespace dalmoset {

class DialogSizeableForm : public DialogForm {
    Q_OBJECT
public:
    DialogSizeableForm(const QString& name, QSize designClient = QSize(722, 443), QWidget* parent = nullptr);

    Panel* TopRightPanel = nullptr;
    ClickImage* MinimizeWindowImage = nullptr;
    ClickImage* MaxWindowImage = nullptr;
    // The frame gives it no action; windows attach their settings window to its clicked().
    ClickImage* SetupImage = nullptr;
    Panel* BottomPanel = nullptr;
    Panel* Sizer = nullptr;
    Panel* WidthSizePanel = nullptr;

    void SetDefaultPosition();
    void AdjustBorder();
    void LoadDefaultColors() override;

    // F11: between the full work area and the default rectangle.
    void ToggleWorkArea();

protected:
    void FormClose() override;
    void HeaderLabelMouseUp(int x, int y) override;
    virtual void MinimizeWindowImageClick();
    virtual void MaxWindowImageClick();

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateSizeable();

    int SizeX = 0;
    int SizeY = 0;
    bool Sizeing = false;
    bool VertSizeing = false;
    bool HorSizeing = false;
};

}  // namespace dalmoset
