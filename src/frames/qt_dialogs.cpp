#include "qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <iostream>

#include "program_log.h"
#include "small_dialogs.h"

namespace dalmoset {

namespace {

const char* KindText(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information: return "INFO";
        case MessageKind::Warning: return "WARNING";
        case MessageKind::Error: return "ERROR";
        case MessageKind::Confirmation: return "QUESTION";
    }
    return "INFO";
}

// Set while the unattended dialogs log a line they print themselves.
bool reportingOwnLine = false;

void Report(const std::string& line) {
    struct Own {
        Own() { reportingOwnLine = true; }
        ~Own() { reportingOwnLine = false; }
    } own;
    WriteLog(line);
    std::cerr << line << std::endl;
}

std::string Joined(const std::string& caption, const std::string& text) {
    return caption.empty() ? text : caption + ": " + text;
}

}  // namespace

// ---------------------------------------------------------------- Qt

void QtDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case MessageKind::Information: icon = QMessageBox::Information; break;
        case MessageKind::Warning: icon = QMessageBox::Warning; break;
        case MessageKind::Error: icon = QMessageBox::Critical; break;
        case MessageKind::Confirmation: icon = QMessageBox::Question; break;
    }
    // No parent: Qt centres the box on the screen.
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}

bool QtDialogs::AskYesNo(const std::string&, const std::string& text, bool defaultYes) {
    return JaNeiQuestion(text, defaultYes);
}

std::optional<std::string> QtDialogs::InputText(const std::string&, const std::string& prompt,
                                                const std::string& initial, bool secret) {
    std::string result;
    // An empty initial text offers the last input (a secret input never); "BLANK" starts empty.
    if (!InputTextEx(prompt, initial, secret, result)) return std::nullopt;
    return result;
}

std::string QtDialogs::ChooseFolder(const std::string& title, const std::string& startFolder) {
    return QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title),
                                             QString::fromStdString(startFolder))
        .toStdString();
}

// ---------------------------------------------------------------- unattended

void UnattendedDialogs::ShowMessage(const std::string& caption, const std::string& text,
                                    MessageKind kind) {
    Report(std::string(KindText(kind)) + ": " + Joined(caption, text));
}

bool UnattendedDialogs::AskYesNo(const std::string& caption, const std::string& text,
                                 bool defaultYes) {
    Report("QUESTION: " + Joined(caption, text) + (defaultYes ? " -> Yes" : " -> No"));
    return defaultYes;
}

std::optional<std::string> UnattendedDialogs::InputText(const std::string& caption,
                                                        const std::string& prompt,
                                                        const std::string&, bool) {
    // The initial text is never logged: it may be a secret.
    Report("INPUT: " + Joined(caption, prompt) + " -> cancelled (unattended)");
    return std::nullopt;
}

std::string UnattendedDialogs::ChooseFolder(const std::string& title, const std::string& start) {
    Report("FOLDER: " + Joined(title, start) + " -> cancelled (unattended)");
    return std::string();
}

// ---------------------------------------------------------------- platform hooks

bool QtPlatformHooks::CtrlDown() {
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

bool QtPlatformHooks::ShiftDown() {
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

DesktopGeometry QtPlatformHooks::Desktop() {
    DesktopGeometry desktop;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return PlatformHooks::Desktop();
    auto add = [&](QScreen* s) {
        const QRect r = s->geometry();
        desktop.monitors.push_back(ScreenRect{r.left(), r.top(), r.width(), r.height()});
    };
    add(primary);
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) add(s);
    const QRect v = primary->virtualGeometry();
    desktop.virtualDesktop = ScreenRect{v.left(), v.top(), v.width(), v.height()};
    const QRect w = primary->availableGeometry();
    desktop.workArea = ScreenRect{w.left(), w.top(), w.width(), w.height()};
    return desktop;
}

void QtPlatformHooks::SetBusyCursor(bool busy) {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

int EchoLogErrorsToStderr() {
    return AddLogSink([](const std::string& line) {
        if (reportingOwnLine) return;
        if (line.find("FEIL:") != std::string::npos || line.find("ERROR:") != std::string::npos)
            std::cerr << line << std::endl;
    });
}

void InstallQtFrames(bool unattended) {
    SetHooks(std::make_shared<QtPlatformHooks>());
    static QtDialogs qtDialogs;
    static UnattendedDialogs unattendedDialogs;
    if (unattended) SetCurrentDialogs(&unattendedDialogs);
    else SetCurrentDialogs(&qtDialogs);
}

}  // namespace dalmoset
