// The program information window: what runs where, and the way to the log, the settings file,
// the settings exchange, the program update and the maker's web site.
#pragma once

#include <QLabel>
#include <string>

#include "dialog_form.h"

namespace dalmoset {

inline constexpr const char* kProgramDate = "15.04.2024";

// The system's name and version, as the window shows it where the suite showed the Windows
// version: "<name> Version: <version> Build: <kernel>".
std::string SystemVersionText();

class SystemInfoForm : public DialogForm {
    Q_OBJECT
public:
    explicit SystemInfoForm(QWidget* parent = nullptr);

    QLabel* Label8 = nullptr;
    QLabel* SystemLAbel = nullptr;
    QLabel* SystemDato = nullptr;
    QLabel* SystemDatoLabel = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* SystemBuildt = nullptr;
    QLabel* Label5 = nullptr;
    ClickImage* Prog = nullptr;
    ClickImage* inifilen = nullptr;
    QLabel* Label2 = nullptr;
    ClickImage* WinVersion = nullptr;
    QLabel* Label11 = nullptr;
    ClickImage* ServerLabel = nullptr;
    QLabel* Label9 = nullptr;
    ClickImage* MyIP = nullptr;
    ClickImage* Image6 = nullptr;
    ClickImage* Label7 = nullptr;
    ClickImage* Image1 = nullptr;
    ClickImage* Label1 = nullptr;
    ClickImage* Image2 = nullptr;
    ClickImage* Label10 = nullptr;
    ClickImage* Image4 = nullptr;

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
