// Program entry of dalmoset-backup-gui: the start-up stages, the backup window and its message
// loop, then the shut-down stages in reverse order. Everything that needs no window (help,
// version, "login", the unattended runs) belongs to dalmoset-backup, which this hands it to.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "connection_form.h"
#include "dalmoset_application.h"
#include "error_report.h"
#include "main_window.h"
#include "qt_dialogs.h"
#include "signin_state.h"
#include "startup.h"
#include "translation.h"
#include "window_program.h"

int main(int argc, char** argv) {
    using namespace dalmoset;
    UseLanguageOfLocale();
    const std::vector<std::string> args(argv, argv + argc);
    const ParsedArguments parsed = ParseProgramArguments(args, DisplayAvailable(args));
    if (parsed.command != ProgramCommand::Window) return ExecSiblingProgram(kHeadlessProgramName, argv);

    // The web reader's engine needs shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    DalmosetApplication app(argc, argv);
    InstallQtFrames(false);
    InstallConnectionWindow();
    StartupStages(args);

    int code = 0;
    try {
        code = RunMainWindow(app);
    } catch (const ProgramEnd& end) {
        // "End at once" outside any event: at once, as asked, without the shut-down stages.
        std::fflush(nullptr);
        return end.code;
    }
    // "End at once" asked inside an event ended the loops: the same, at once, with its code.
    if (const auto end = ProgramEndRequested()) {
        std::fflush(nullptr);
        return *end;
    }
    ShutdownStages();
    return code;
}
