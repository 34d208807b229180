// The dialogs of a run with no one at the screen, and the stderr echo of the log's error lines.
// Neither needs a widget, so the unattended program has them without any window library.
#pragma once

#include "dialogs.h"

namespace dalmoset {

// Every message goes to the program log and to stderr, every question takes its default, inputs
// and folder choices are cancelled; nothing ever waits.
class UnattendedDialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override;
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;
};

// Error lines of the program log ("FEIL:", "ERROR:") also go to standard error, each once: the
// unattended dialogs' own lines are left out, as they print themselves. Returns the sink's id.
int EchoLogErrorsToStderr();

// Installs the unattended dialogs as the current ones (the platform hooks keep their defaults).
void InstallUnattendedDialogs();

}  // namespace dalmoset
