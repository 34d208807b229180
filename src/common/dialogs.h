// Message boxes, questions, text input and folder choice, as the work code needs them.
// The work classes never show a widget themselves: the GUI supplies a Qt implementation,
// the unattended run one that logs and answers with the default, and the tests a scripted one
// (tests/support).
#pragma once

#include <optional>
#include <string>

namespace dalmoset {

enum class MessageKind { Information, Warning, Error, Confirmation };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message box with a single OK button.
    virtual void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) = 0;
    // Yes/no question; defaultYes tells which button has the focus (and what a run without
    // anyone at the screen answers).
    virtual bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) = 0;
    // Text input; returns nullopt when cancelled. A secret input hides what is typed.
    virtual std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                                 const std::string& initial, bool secret) = 0;
    // Folder browser; returns the chosen folder, or empty when cancelled.
    virtual std::string ChooseFolder(const std::string& title, const std::string& startFolder) = 0;
};

// The process-wide instance. Until one is set, a fallback writes messages to stderr and
// answers every question with its default, so nothing ever blocks without a display.
Dialogs& CurrentDialogs();
// Does not take ownership; pass nullptr to go back to the fallback.
void SetCurrentDialogs(Dialogs* dialogs);

// Installs a dialogs object for the lifetime of the guard and then gives back the ones it found.
class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& dialogs) : previous_(&CurrentDialogs()) { SetCurrentDialogs(&dialogs); }
    ~ScopedDialogs() { SetCurrentDialogs(previous_); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    Dialogs* previous_;
};

}  // namespace dalmoset
