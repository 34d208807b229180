#include "unattended_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>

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

bool errorsOnStderr = false;

// Guards what follows: a run's threads log errors while the main thread may hold the echo.
std::mutex echoMutex;
// The lines held back by the innermost HeldErrorEcho, and how many are alive.
std::vector<std::string> heldLines;
int holds = 0;

std::string ErrorTextOf(const std::string& line) {
    const size_t marker = std::min(line.find("FEIL:"), line.find("ERROR:"));
    if (marker == std::string::npos) return line;
    const size_t colon = line.find(':', marker);
    size_t start = colon + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    return line.substr(start);
}

// Whether an error line is new to standard error, and from now on not. Layers that each log the
// failure they saw may log the very same text, and a run's log line is often the program log's
// too: once is enough. Compared without the time stamp, which may have moved on by a second.
// echoMutex is held.
bool FirstTimeOnStderr(const std::string& line) {
    static std::set<std::string> echoed;
    const size_t marker = std::min(line.find("FEIL:"), line.find("ERROR:"));
    return echoed.insert(marker == std::string::npos ? line : line.substr(marker)).second;
}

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

bool IsErrorLine(const std::string& line) {
    return line.find("FEIL:") != std::string::npos || line.find("ERROR:") != std::string::npos;
}

int EchoLogErrorsToStderr() {
    errorsOnStderr = true;
    return AddLogSink([](const std::string& line) {
        if (reportingOwnLine || !IsErrorLine(line)) return;
        std::lock_guard<std::mutex> lock(echoMutex);
        if (holds > 0) {
            heldLines.push_back(line);
            return;
        }
        if (FirstTimeOnStderr(line)) std::cerr << line << std::endl;
    });
}

HeldErrorEcho::HeldErrorEcho() {
    std::lock_guard<std::mutex> lock(echoMutex);
    before_ = std::move(heldLines);
    heldLines.clear();
    ++holds;
}

HeldErrorEcho::~HeldErrorEcho() {
    std::lock_guard<std::mutex> lock(echoMutex);
    --holds;
    std::vector<std::string> mine = std::move(heldLines);
    heldLines = std::move(before_);
    for (const std::string& line : mine) {
        const std::string text = ErrorTextOf(line);
        if (!drop_.empty() && !text.empty() && drop_.find(text) != std::string::npos) continue;
        // An outer hold decides about them in its turn.
        if (holds > 0) heldLines.push_back(line);
        else if (FirstTimeOnStderr(line)) std::cerr << line << std::endl;
    }
}

void PrintRunLogLine(const std::string& line) {
    if (errorsOnStderr && IsErrorLine(line)) {
        std::lock_guard<std::mutex> lock(echoMutex);
        if (FirstTimeOnStderr(line)) std::cerr << line << std::endl;
        return;
    }
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void InstallUnattendedDialogs() {
    static UnattendedDialogs unattendedDialogs;
    SetCurrentDialogs(&unattendedDialogs);
}

}  // namespace dalmoset
