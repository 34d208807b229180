#include "gui_thread_dialogs.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <functional>

namespace dalmoset {

namespace {

// Runs ask on the application's thread and waits for it; an error it raises comes back here.
void OnGuiThread(const std::function<void()>& ask) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        ask();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                ask();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

}  // namespace

void GuiThreadDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    OnGuiThread([&] { inner_.ShowMessage(caption, text, kind); });
}

bool GuiThreadDialogs::AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) {
    bool answer = defaultYes;
    OnGuiThread([&] { answer = inner_.AskYesNo(caption, text, defaultYes); });
    return answer;
}

std::optional<std::string> GuiThreadDialogs::InputText(const std::string& caption, const std::string& prompt,
                                                       const std::string& initial, bool secret) {
    std::optional<std::string> answer;
    OnGuiThread([&] { answer = inner_.InputText(caption, prompt, initial, secret); });
    return answer;
}

std::string GuiThreadDialogs::ChooseFolder(const std::string& title, const std::string& startFolder) {
    std::string answer;
    OnGuiThread([&] { answer = inner_.ChooseFolder(title, startFolder); });
    return answer;
}

}  // namespace dalmoset
