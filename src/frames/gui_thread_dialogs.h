// Dialogs for work that runs on a worker thread of a window: every message, question and
// folder choice is shown on the GUI thread (the caller waits for the answer there), since
// widgets may only live on that thread. Called on the GUI thread it asks directly.
#pragma once

#include "dialogs.h"

namespace dalmoset {

class GuiThreadDialogs : public Dialogs {
public:
    // Asks whichever dialogs the program has installed at the moment of asking.
    GuiThreadDialogs() = default;
    // inner shows the dialogs (the Qt ones, or a test's); it must outlive this object.
    explicit GuiThreadDialogs(Dialogs& inner) : inner_(&inner) {}

    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override;
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;

private:
    Dialogs& Inner() const { return inner_ ? *inner_ : CurrentDialogs(); }

    Dialogs* inner_ = nullptr;
};

}  // namespace dalmoset
