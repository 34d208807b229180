// Program entry of dalmoset-backup: the command-line jobs and the unattended runs, on Qt Core
// alone (no window library, no display needed). The window mode is handed to dalmoset-backup-gui
// beside this program. An unattended run goes through the start-up stages, its job, then the
// shut-down stages in reverse order.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "error_report.h"
#include "exit_codes.h"
#include "headless_application.h"
#include "login_command.h"
#include "logon.h"
#include "program_log.h"
#include "run_control.h"
#include "run_report.h"
#include "settings_store.h"
#include "signin_state.h"
#include "startup.h"
#include "translation.h"
#include "unattended_backup.h"
#include "unattended_dialogs.h"
#include "unattended_restore.h"
#include "unattended_verify.h"
#include "window_program.h"

namespace {

void AskTheRunToStop(int) { dalmoset::ProcessStop().Request(); }

void StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = AskTheRunToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second one takes its default course
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dalmoset;
    // The locale's language for every text from the first line on, help and usage errors too.
    UseLanguageOfLocale();
    // Help, version, "login" and a wrong command line need no window and no display.
    if (const std::optional<int> code = RunCommandLineOnly(argc, argv)) return *code;
    std::vector<std::string> args(argv, argv + argc);
    const RunMode mode = RunModeFromArguments(args);
    if (mode == RunMode::Interactive) return ExecSiblingProgram(kWindowProgramName, argv);

    const ParsedArguments parsed = ParseProgramArguments(args, false);
    // MariaDB's option files, as the stock tools read them: a file the command line names must be
    // there.
    UseOptionFiles(parsed.optionFiles);
    const db::ClientOptions& optionFiles = OptionFileSettings();
    if (!optionFiles.error.empty()) {
        std::fprintf(stderr, "dalmoset-backup: %s\n", optionFiles.error.c_str());
        return kUsageError;
    }
    for (const std::string& warning : optionFiles.warnings)
        std::fprintf(stderr, "dalmoset-backup: warning: %s\n", warning.c_str());

    // A restore's own switches; a given server account brings its password now, before any
    // output of the run.
    restore::RestoreOptions restoreOptions;
    if (mode == RunMode::UnattendedRestore) {
        restoreOptions = parsed.restore;
        restoreOptions.onTerminal = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
        restoreOptions.ask = restore::AskOnTerminal;
        if (!restoreOptions.server.empty()) {
            // The option files' password and socket, as the stock client would take them with
            // this host and user.
            LogonData account;
            account.server = restoreOptions.server;
            account.serverUser = restoreOptions.user;
            const std::string socket = FillFromOptionFiles(account, optionFiles);
            if (restoreOptions.socket.empty()) restoreOptions.socket = socket;
            const std::optional<std::string> password =
                !account.serverPassword.empty()
                    ? std::optional<std::string>(account.serverPassword)
                    : ReadPassword("Password for " + restoreOptions.user + " on " + restoreOptions.server + ": ");
            if (!password) {
                std::fprintf(stderr, "dalmoset-backup: restore: no password was given (one line on standard input)\n");
                return kUsageError;
            }
            restoreOptions.password = *password;
        }
    }

    HeadlessApplication app(argc, argv);
    InstallUnattendedDialogs();
    // A scheduler that stops the job (SIGTERM), a Ctrl+C or a closed terminal: the run ends after
    // the unit under way and still writes its log and report. A second signal ends it at once.
    StopOnSignals();

    // A scheduled job has no one to read the log file: its error lines (a refused connection with
    // the server's reason, say) also go to standard error.
    EchoLogErrorsToStderr();
    // The start-up makes a settings file when there is none; an unattended run needs to know.
    std::error_code missingError;
    const bool settingsExisted = std::filesystem::exists(MainSettingsFile(), missingError);
    StartupStages(args);
    // A reconnect later in the run must not ask whether to end, nor end the job at once.
    SignIn().Unattended = true;

    // Every unattended run ends with its report: a JSON line, and a mail when asked for.
    std::optional<RunReport> report;
    report.emplace(mode == RunMode::UnattendedBackup        ? "auto"
                   : mode == RunMode::UnattendedRestore     ? "restore"
                   : mode == RunMode::UnattendedGenerations ? "generations"
                                                            : "verify");
    RunSummary* summary = report ? &report->summary : nullptr;
    int code = 0;
    // A restore given its server account needs no remembered sign-in.
    // So does a listing of a folder given.
    const bool folderGiven =
        mode == RunMode::UnattendedGenerations && std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a == "--sql-folder" || a.rfind("--sql-folder=", 0) == 0;
        });
    const std::string missing =
        restoreOptions.server.empty() && !folderGiven ? UnattendedSettingsProblem(settingsExisted) : std::string();
    if (!missing.empty()) {
        // One line, on standard error through the log's echo, and no sign-in attempt. Nor is a
        // settings file left behind that would only hide the missing one next time.
        WriteLog(Tr("log", "ERROR: %1").arg(missing));
        SetAborting(true);
        code = kExitSettings;
    } else {
        try {
            switch (mode) {
            case RunMode::UnattendedBackup:
                code = backup::RunUnattendedBackup(nullptr, summary);
                break;
            case RunMode::UnattendedRestore:
                code = restore::RunUnattendedRestore(nullptr, summary, restoreOptions);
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
            case RunMode::UnattendedGenerations:
                code = verify::RunGenerationsList(nullptr, args, summary);
                break;
            case RunMode::Interactive:
                break;
            }
        } catch (const ProgramEnd& end) {
            // "End at once" outside any event: a job still ends with its report and saved log,
            // and never as a success.
            code = end.code != 0 ? end.code : 1;
        } catch (const std::exception& e) {
            // An error no part of the run handled (a failed callback on one of its threads, say)
            // ends the run, not the process: the job still ends with its log and report, failed.
            const std::string what = std::string("the run ended on an error: ") + e.what();
            try {
                WriteLog("ERROR: " + what);
            } catch (...) {}
            if (summary) {
                summary->details.push_back(what);
                summary->verdict = summary->mode + ": " + what;
            }
            code = kExitFailures;
        }
        // The same asked for inside an event (a nested loop of the run).
        if (const auto end = ProgramEndRequested()) code = *end != 0 ? *end : 1;
        // Stopped from outside: whatever was left undone, the job did not do all it was asked.
        if (ProcessStop().Requested()) {
            WriteLog("ERROR: The run was stopped by a signal before it had done everything");
            if (code == kExitOk) code = kExitFailures;
        }
    }
    if (report) report->Finish(code);
    // The run log and the report line are what a scheduler keeps of the run: when they cannot be
    // written (standard output on a full disk), the run did not do what it was asked.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dalmoset-backup: cannot write to standard output: the run log and report are lost\n");
        if (code == kExitOk) code = kExitFailures;
    }

    ShutdownStages();
    return code;
}
