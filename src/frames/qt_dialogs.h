// The GUI side of the common interfaces: dialogs shown with Qt, the dialogs of a run with no one
// at the screen, and the platform hooks answered by Qt (keyboard state, monitors, busy cursor).
#pragma once

#include "dialogs.h"
#include "platform.h"

namespace dalmoset {

// Message boxes centred on the screen, the program's own yes/no question and text input, and
// the folder picker.
class QtDialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override;
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;
};

// For the unattended run: every message goes to the program log and to stderr, every question
// takes its default, inputs and folder choices are cancelled; nothing ever waits.
class UnattendedDialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override;
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;
};

class QtPlatformHooks : public PlatformHooks {
public:
    bool CtrlDown() override;
    bool ShiftDown() override;
    // Monitors in Qt's order with the primary one first; work area of the primary one.
    DesktopGeometry Desktop() override;
    void SetBusyCursor(bool busy) override;
};

// Error lines of the program log ("FEIL:", "ERROR:") also go to standard error, each once: the
// unattended dialogs' own lines are left out, as they print themselves. Returns the sink's id.
int EchoLogErrorsToStderr();

// Installs the Qt hooks and, unless unattended, the Qt dialogs (else the unattended ones).
void InstallQtFrames(bool unattended);

}  // namespace dalmoset
