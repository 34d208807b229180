#include "log_view.h"

#include <QDir>
#include <QFileInfo>

#include "dialogs.h"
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
    ShowLogProblem(SaveLogFile());
    const std::string logFile = ProgramLogFileName();
    // With logging off nothing reaches the file; an empty window would not say why.
    if (!LogToFile() && QFileInfo(QString::fromStdString(logFile)).size() == 0) {
        CurrentDialogs().ShowMessage(
            "Program log",
            "The program log is empty: logging is off.\n\nIt is switched on by LogToFile=1 in section [STANDARD] of "
            "the settings file " +
                IniFileName() + ", or for one run by starting the program with --debug.",
            MessageKind::Information);
        return;
    }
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
