// Program entry: the start-up stages, then either the backup window and its message loop or one
// of the unattended jobs, then the shut-down stages in reverse order.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "dalmoset_application.h"
#include "program_log.h"
#include "qt_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "run_report.h"
#include "sql_form.h"
#include "startup.h"
#include "unattended_backup.h"
#include "unattended_restore.h"
#include "unattended_verify.h"
#include "main_window.h"

int main(int argc, char** argv) {
    using namespace dalmoset;
    // Help, version, "login" and a wrong command line need no window and no display.
    if (const std::optional<int> code = RunCommandLineOnly(argc, argv)) return *code;
    std::vector<std::string> args(argv, argv + argc);
    const RunMode mode = RunModeFromArguments(args);
    const bool unattended = mode != RunMode::Interactive;

    // A scheduled job often runs where no display exists, or where the one it names is gone
    // (an empty variable, a closed session); it must still run. Qt tries the platforms of the
    // list in order, so a display that cannot be opened falls back to none.
    const auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr || *value == '\0';
    };
    if (unattended && unset("QT_QPA_PLATFORM")) {
        std::string platforms;
        if (!unset("WAYLAND_DISPLAY")) platforms += "wayland;";
        if (!unset("DISPLAY")) platforms += "xcb;";
        setenv("QT_QPA_PLATFORM", (platforms + "offscreen").c_str(), 1);
    }

    // The web reader's engine needs shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    DalmosetApplication app(argc, argv);
    InstallQtFrames(unattended);
    InstallConnectionWindow();

    // A scheduled job has no one to read the log file: its error lines (a refused connection with
    // the server's reason, say) also go to standard error.
    if (unattended) EchoLogErrorsToStderr();
    // The start-up makes a settings file when there is none; an unattended run needs to know.
    std::error_code missingError;
    const bool settingsExisted = std::filesystem::exists(MainSettingsFile(), missingError);
    StartupStages(args);
    // A reconnect later in the run must not ask whether to end, nor end the job at once.
    if (unattended) SignIn().Unattended = true;

    // Every unattended run ends with its report: a JSON line, and a mail when asked for.
    std::optional<RunReport> report;
    if (unattended)
        report.emplace(mode == RunMode::UnattendedBackup    ? "auto"
                       : mode == RunMode::UnattendedRestore ? "restore"
                                                            : "verify");
    RunSummary* summary = report ? &report->summary : nullptr;
    int code = 0;
    const std::string missing = unattended ? UnattendedSettingsProblem(settingsExisted) : std::string();
    if (!missing.empty()) {
        // One line, on standard error through the log's echo, and no sign-in attempt. Nor is a
        // settings file left behind that would only hide the missing one next time.
        WriteLog("ERROR: " + missing);
        SetAborting(true);
        code = kExitSettings;
    } else {
        try {
            switch (mode) {
                case RunMode::UnattendedBackup:
                    code = backup::RunUnattendedBackup(nullptr, summary);
                    break;
                case RunMode::UnattendedRestore:
                    code = restore::RunUnattendedRestore(nullptr, summary);
                    break;
                case RunMode::UnattendedVerify: {
                    verify::VerifyOptions options;
                    std::string error;
                    if (verify::VerifyOptionsFromArguments(args, &options, &error)) {
                        code = verify::RunUnattendedVerify(nullptr, options, summary);
                    } else {
                        std::fprintf(stderr, "dalmoset-backup verify: %s\n", error.c_str());
                        code = verify::kVerifyCouldNotRun;
                    }
                    break;
                }
                case RunMode::Interactive:
                    code = RunMainWindow(app);
                    break;
            }
        } catch (const ProgramEnd& end) {
            // "End at once" outside any event: at once, as asked, without the shut-down stages.
            // An unattended job still ends with its report and saved log, and never as a success.
            if (!unattended) {
                std::fflush(nullptr);
                return end.code;
            }
            code = end.code != 0 ? end.code : 1;
        }
    }
    if (report) report->Finish(code);

    ShutdownStages();
    return code;
}
