/*
 * Qt implementations of the dialogs and platform hooks. Each dialog method wraps its widget work
 * in OnGuiThread, so a call from a worker thread waits for the GUI thread to run it and return the
 * answer. The busy cursor uses Post instead, so a worker does not wait for it. InstallQtFrames
 * always installs the hooks, and installs the Qt dialogs only when the program is not unattended.
 */
#include "qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <utility>

#include "gui_thread.h"
#include "program_log.h"
#include "small_dialogs.h"

namespace dalmoset {

// ---------------------------------------------------------------- Qt

void QtDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    // The true answer is thrown away; the caller only waits for the box to close.
    OnGuiThread([&] {
        ShowMessageHere(caption, text, kind);
        return true;
    });
}

void QtDialogs::ShowMessageHere(const std::string& caption, const std::string& text, MessageKind kind) {
    // Information is the starting icon, so a kind outside the four cases below still gets one.
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case MessageKind::Information:
        icon = QMessageBox::Information;
        break;
    case MessageKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageKind::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageKind::Confirmation:
        icon = QMessageBox::Question;
        break;
    }
    // No parent: Qt centres the box on the screen.
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

// The caption is not used. YesNoQuestion shows only the text, and defaultYes is both the answer
// that has focus and the one a timed countdown picks.
bool QtDialogs::AskYesNo(const std::string&, const std::string& text, bool defaultYes) {
    return OnGuiThread([&] { return YesNoQuestion(text, defaultYes); });
}

std::optional<std::string> QtDialogs::InputText(const std::string&, const std::string& prompt,
                                                const std::string& initial, bool secret) {
    // The caption is ignored here too; InputTextEx uses the prompt as the form's header.
    return OnGuiThread([&]() -> std::optional<std::string> {
        std::string result;
        // An empty initial text offers the last input (a secret input never); "BLANK" starts empty.
        if (!InputTextEx(prompt, initial, secret, result)) return std::nullopt;
        return result;
    });
}

std::string QtDialogs::ChooseFolder(const std::string& title, const std::string& startFolder) {
    return OnGuiThread([&] {
        // A cancelled picker gives an empty string, and that is what the caller receives.
        return QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title),
                                                 QString::fromStdString(startFolder))
            .toStdString();
    });
}

// ---------------------------------------------------------------- platform hooks

bool QtPlatformHooks::CtrlDown() { return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier; }

bool QtPlatformHooks::ShiftDown() { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

DesktopGeometry QtPlatformHooks::Desktop() {
    DesktopGeometry desktop;
    QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen, the base hooks' answer is returned unchanged.
    if (!primary) return PlatformHooks::Desktop();
    auto add = [&](QScreen* s) {
        const QRect r = s->geometry();
        desktop.monitors.push_back(ScreenRect{r.left(), r.top(), r.width(), r.height()});
    };
    add(primary);
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) add(s);
    // Virtual geometry spans all screens. The work area is the primary screen's available
    // geometry, which leaves out areas such as a task bar.
    const QRect v = primary->virtualGeometry();
    desktop.virtualDesktop = ScreenRect{v.left(), v.top(), v.width(), v.height()};
    const QRect w = primary->availableGeometry();
    desktop.workArea = ScreenRect{w.left(), w.top(), w.width(), w.height()};
    return desktop;
}

void QtPlatformHooks::SetBusyCursor(bool busy) {
    // Each true must be matched by a false, because Qt keeps a stack of override cursors and
    // restoreOverrideCursor pops one.
    auto set = [busy] {
        if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    };
    // From a worker thread: in order on the GUI thread, without waiting for it.
    if (GuiCalls* calls = ApplicationCalls()) calls->Post(set);
    else set();
}

void InstallQtFrames(bool unattended) {
    SetHooks(std::make_shared<QtPlatformHooks>());
    // The Qt dialogs are a function-local static, so the pointer handed to SetCurrentDialogs stays
    // valid for the rest of the program.
    static QtDialogs qtDialogs;
    if (unattended) InstallUnattendedDialogs();
    else SetCurrentDialogs(&qtDialogs);
}

}  // namespace dalmoset
