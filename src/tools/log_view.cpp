#include "log_view.h"

#include <QDir>
#include <QFileInfo>

#include "editor.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"

namespace dalmoset {

std::string LogViewerPath() { return WithTrailingSeparator(QDir::currentPath().toStdString()) + "loggviser"; }

std::string AsOneArgument(const std::string& text) {
    // The parameters are split like a command line: "..." is one word, and """ in it a quote.
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"\"") : std::string(1, c);
    return out + "\"";
}

void ShowLog() {
    SaveLogFile();
    const std::string logFile = ProgramLogFileName();
    AddRecentFile("log", logFile);
    const std::string viewer = LogViewerPath();
    const QFileInfo info(QString::fromStdString(viewer));
    // Only a program can take the file: anything else of that name is left alone.
    if (info.isFile() && info.isExecutable()) {
        ShellOpen(viewer, AsOneArgument(logFile), "");
    } else {
        ShowEditor(logFile);
    }
}

}  // namespace dalmoset
