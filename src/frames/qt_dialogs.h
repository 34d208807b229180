// The GUI side of the common interfaces: dialogs shown with Qt and the platform hooks answered by
// Qt (keyboard state, monitors, busy cursor). The unattended dialogs live in common.
#pragma once

#include "dialogs.h"
#include "platform.h"
#include "unattended_dialogs.h"

namespace dalmoset {

// Message boxes centred on the screen, the program's own yes/no question and text input, and
// the folder picker. Asked from another thread, they are shown on the GUI thread and the asking
// thread waits for the answer.
class QtDialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override;
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;

private:
    static void ShowMessageHere(const std::string& caption, const std::string& text, MessageKind kind);
};

class QtPlatformHooks : public PlatformHooks {
public:
    bool CtrlDown() override;
    bool ShiftDown() override;
    // Monitors in Qt's order with the primary one first; work area of the primary one.
    DesktopGeometry Desktop() override;
    void SetBusyCursor(bool busy) override;
};

// Installs the Qt hooks and, unless unattended, the Qt dialogs (else the unattended ones).
void InstallQtFrames(bool unattended);

}  // namespace dalmoset
