#include "unattended_dialogs.h"

#include <iostream>

#include "program_log.h"

namespace dalmoset {

namespace {

const char* KindText(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information:
        return "INFO";
    case MessageKind::Warning:
        return "WARNING";
    case MessageKind::Error:
        return "ERROR";
    case MessageKind::Confirmation:
        return "QUESTION";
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

void UnattendedDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    Report(std::string(KindText(kind)) + ": " + Joined(caption, text));
}

bool UnattendedDialogs::AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) {
    Report("QUESTION: " + Joined(caption, text) + (defaultYes ? " -> Yes" : " -> No"));
    return defaultYes;
}

std::optional<std::string> UnattendedDialogs::InputText(const std::string& caption, const std::string& prompt,
                                                        const std::string&, bool) {
    // The initial text is never logged: it may be a secret.
    Report("INPUT: " + Joined(caption, prompt) + " -> cancelled (unattended)");
    return std::nullopt;
}

std::string UnattendedDialogs::ChooseFolder(const std::string& title, const std::string& start) {
    Report("FOLDER: " + Joined(title, start) + " -> cancelled (unattended)");
    return std::string();
}

int EchoLogErrorsToStderr() {
    return AddLogSink([](const std::string& line) {
        if (reportingOwnLine) return;
        if (line.find("FEIL:") != std::string::npos || line.find("ERROR:") != std::string::npos)
            std::cerr << line << std::endl;
    });
}

void InstallUnattendedDialogs() {
    static UnattendedDialogs unattendedDialogs;
    SetCurrentDialogs(&unattendedDialogs);
}

}  // namespace dalmoset
