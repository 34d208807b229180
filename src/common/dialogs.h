// Message boxes, questions, text input and folder choice, as the work code needs them.
// The work classes never show a widget themselves: the GUI supplies a Qt implementation,
// the unattended run one that logs and answers with the default, and the tests a scripted one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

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

// Answers given by a test, and a record of everything that was asked or shown.
class ScriptedDialogs : public Dialogs {
public:
    enum class Call { Message, Question, Input, Folder };
    struct Shown {
        Call call;
        std::string caption;
        std::string text;
        MessageKind kind = MessageKind::Information;  // messages only
        bool secret = false;                          // inputs only
    };

    void QueueAnswer(bool yes) { answers_.push_back(yes); }
    void QueueInput(std::optional<std::string> value) { inputs_.push_back(std::move(value)); }
    void QueueFolder(std::string folder) { folders_.push_back(std::move(folder)); }

    const std::vector<Shown>& shown() const { return shown_; }
    std::vector<Shown> messages() const;  // only the message boxes
    void clear() { shown_.clear(); }

    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    // With no queued answer, the default is taken.
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override;
    // With no queued input, the input is cancelled.
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override;
    // With no queued folder, the choice is cancelled.
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;

private:
    std::vector<Shown> shown_;
    std::deque<bool> answers_;
    std::deque<std::optional<std::string>> inputs_;
    std::deque<std::string> folders_;
};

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
