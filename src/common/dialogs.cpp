/*
 * Holds the process-wide Dialogs pointer behind CurrentDialogs and SetCurrentDialogs, with a
 * function-local static fallback that every call reaches while the pointer is null. The fallback
 * prints messages and questions to stderr. It answers each question with its default and cancels
 * text input and folder choice.
 */
#include "dialogs.h"

#include <cstdio>

namespace dalmoset {

namespace {

// Used before the application has installed its own: never blocks, never loses a message.
class FallbackDialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override {
        std::fprintf(stderr, "%s: %s -> %s\n", caption.c_str(), text.c_str(), defaultYes ? "yes" : "no");
        return defaultYes;
    }
    std::optional<std::string> InputText(const std::string&, const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
    std::string ChooseFolder(const std::string&, const std::string&) override { return std::string(); }
};

FallbackDialogs& Fallback() {
    static FallbackDialogs fallback;
    return fallback;
}

// Not owned and not guarded by any lock; null means the fallback is used.
Dialogs* current = nullptr;

}  // namespace

Dialogs& CurrentDialogs() { return current ? *current : Fallback(); }

void SetCurrentDialogs(Dialogs* dialogs) { current = dialogs; }

}  // namespace dalmoset
