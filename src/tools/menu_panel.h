// The suite's side menu: a borderless modal panel over the left part of a window that shows only
// the rows the caller asks for and answers the tag of the row the user clicks. Two rows act inside
// the panel itself: the printer setup and the mail settings.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <vector>

#include "frame_widgets.h"

namespace dalmoset {

inline constexpr int kMenuPanelWidth = 330;
inline constexpr int kMenuRowWidth = 310;
inline constexpr int kMenuBottomHeight = 55;

// Tags the panel answers or acts on.
inline constexpr int kMenuAnswerSearch = 3;
inline constexpr int kMenuAnswerPrint = 7;
inline constexpr int kMenuAnswerClose = 9;
inline constexpr int kMenuAnswerPrintSetup = 79;

class MenuPanelForm : public QDialog {
    Q_OBJECT
public:
    explicit MenuPanelForm(QWidget* parent = nullptr);

    struct Row {
        QString code;
        Panel* panel = nullptr;
        ClickImage* icon = nullptr;
        ClickImage* label = nullptr;
        int tag = 0;
    };

    // Rows, as the callers' codes name them.
    Panel* ClosePanel = nullptr;
    ClickImage* BackImage = nullptr;  // the back row, at the top-left of the close row
    ClickImage* CloseLabel = nullptr;
    Panel* MailPanel = nullptr;
    ClickImage* MailImage = nullptr;
    ClickImage* MailSetupImage = nullptr;
    Panel* PrintPAnel = nullptr;
    ClickImage* PrintSetupImage = nullptr;  // second icon of the print row, tag 79
    Panel* SavePanel = nullptr;
    Panel* OpenPanel = nullptr;
    Panel* KeyBoardPanel = nullptr;
    Panel* SearchPanel = nullptr;
    QLineEdit* FindEdit = nullptr;
    // The empty part below the rows; the pointer entering it closes the panel.
    Panel* BelowRowsPanel = nullptr;
    // The bottom strip with the menu picture and the caption.
    Panel* BottomPanel = nullptr;
    ClickImage* MenuImage = nullptr;
    QLabel* CaptionLabel = nullptr;

    int Answer = 0;
    bool IconsShown = true;
    bool CloseRowInUse = false;
    double ScaleFactor = 1.0;  // 96 / "WinPPI" when that is above 70

    const std::vector<Row>& Rows() const { return rows_; }
    const Row* RowOf(const QString& code) const;
    // Lays the panel out for the title and the code text (which already starts with "C").
    void Prepare(const QString& title, const QString& codeText, QPoint position, int ownerClientHeight);

    void RowClick(int tag);
    void FindEditKeyDown();
    void MailClick();
    void MenuImageClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    Row& AddRow(const QString& name, const QString& code, int tag, QPixmap picture);
    int Scaled(int value) const;
    std::vector<Row> rows_;
};

// The panel while one exists (it is created on first use and kept).
MenuPanelForm* CurrentMenuPanel();

// Shows the panel modally at the owner's client-area origin `position` and returns the tag of the
// clicked row; 0 when it closes without a choice or when the row acted inside the panel.
int ShowMenuPanel(QPoint position, const QString& title, const QString& codes, QWidget* owner);

// Makes the editor's menu picture open this panel and its print answer print through the print
// engine (called once at start-up, after the tools exist).
void InstallEditorMenuPanelAndPrinting();

// The layout order of the row codes, top to bottom.
std::vector<QString> MenuRowOrder(bool closeRowInUse);

}  // namespace dalmoset
