/*
 * Each dialog call is wrapped in OnGuiThread, so a worker thread waits until the inner dialogs
 * answer on the GUI thread and gets back their answer or their error. Inner() runs inside the
 * lambda, so the installed dialogs are looked up at the moment of asking.
 */
#include "gui_thread_dialogs.h"

#include "gui_thread.h"

namespace dalmoset {

void GuiThreadDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    OnGuiThread([&] { Inner().ShowMessage(caption, text, kind); });
}

bool GuiThreadDialogs::AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) {
    return OnGuiThread([&] { return Inner().AskYesNo(caption, text, defaultYes); });
}

std::optional<std::string> GuiThreadDialogs::InputText(const std::string& caption, const std::string& prompt,
                                                       const std::string& initial, bool secret) {
    return OnGuiThread([&] { return Inner().InputText(caption, prompt, initial, secret); });
}

std::string GuiThreadDialogs::ChooseFolder(const std::string& title, const std::string& startFolder) {
    return OnGuiThread([&] { return Inner().ChooseFolder(title, startFolder); });
}

}  // namespace dalmoset
