// The program information window: what runs where, and the way to the log, the settings file,
// the settings exchange, the program update and the maker's web site.
#pragma once

#include <QLabel>
#include <string>

#include "dialog_form.h"

namespace dalmoset {

// The system's name and version, as the window shows it where the suite showed the Windows
// version: "<name> Version: <version> Build: <kernel>".
std::string SystemVersionText();

class SystemInfoForm : public DialogForm {
    Q_OBJECT
public:
    explicit SystemInfoForm(QWidget* parent = nullptr);

    QLabel* VersionCaption = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* DateCaption = nullptr;
    QLabel* DateLabel = nullptr;
    QLabel* UpdateCaption = nullptr;
    QLabel* BuildLabel = nullptr;
    QLabel* ProgramFileCaption = nullptr;
    ClickImage* ProgramFileLink = nullptr;
    ClickImage* SettingsFileLink = nullptr;
    QLabel* SystemCaption = nullptr;
    ClickImage* SystemVersionLink = nullptr;
    QLabel* ServerCaption = nullptr;
    ClickImage* ServerLabel = nullptr;
    QLabel* IpCaption = nullptr;
    ClickImage* IpAddressLink = nullptr;
    ClickImage* UpdateImage = nullptr;
    ClickImage* UpdateLabel = nullptr;
    ClickImage* DownloadSettingsImage = nullptr;
    ClickImage* DownloadSettingsLabel = nullptr;
    ClickImage* UploadSettingsImage = nullptr;
    ClickImage* UploadSettingsLabel = nullptr;
    ClickImage* MakerImage = nullptr;

    // Flush the settings, bring the updater up to date, start it and end the program so that it
    // can replace the program. Without a sound updater the program goes on and says why.
    void ProgramUpdateClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
};

// Shows the window modally over `owner` (the active window when none is given) and destroys it.
// Only the owner is blocked, so the log and the web reader it opens stay usable.
void ShowSystemInformation(QWidget* owner = nullptr);

}  // namespace dalmoset
