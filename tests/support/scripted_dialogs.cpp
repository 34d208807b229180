/*
 * Records every dialog call in shown_, in order, and answers each kind from its own queue, front
 * first. When a queue is empty the call falls back to the default answer or a cancel, so tests
 * queue only the answers they care about.
 */
#include "scripted_dialogs.h"

namespace dalmoset {

// Filters shown_ by call kind and returns copies in the order they were shown.
std::vector<ScriptedDialogs::Shown> ScriptedDialogs::messages() const {
    std::vector<Shown> out;
    for (const auto& s : shown_)
        if (s.call == Call::Message) out.push_back(s);
    return out;
}

void ScriptedDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    shown_.push_back({Call::Message, caption, text, kind, false});
}

bool ScriptedDialogs::AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) {
    // A question is recorded as Confirmation whatever its text, and recorded before the answer is
    // taken, so an unanswered question still shows up in shown().
    shown_.push_back({Call::Question, caption, text, MessageKind::Confirmation, false});
    if (answers_.empty()) return defaultYes;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

std::optional<std::string> ScriptedDialogs::InputText(const std::string& caption, const std::string& prompt,
                                                      const std::string&, bool secret) {
    shown_.push_back({Call::Input, caption, prompt, MessageKind::Information, secret});
    // A queued nullopt cancels just as an empty queue does, but it also uses up its slot.
    if (inputs_.empty()) return std::nullopt;
    auto value = std::move(inputs_.front());
    inputs_.pop_front();
    return value;
}

std::string ScriptedDialogs::ChooseFolder(const std::string& title, const std::string& startFolder) {
    shown_.push_back({Call::Folder, title, startFolder, MessageKind::Information, false});
    // A cancelled choice comes back as an empty string, so a queued empty folder reads the same as
    // a cancel.
    if (folders_.empty()) return std::string();
    std::string folder = std::move(folders_.front());
    folders_.pop_front();
    return folder;
}

}  // namespace dalmoset
