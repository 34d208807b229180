// The dialogs of a test: answers queued in advance, and a record of everything that was asked or
// shown, so a test can check what a person would have seen.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dialogs.h"

namespace dalmoset {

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

}  // namespace dalmoset
