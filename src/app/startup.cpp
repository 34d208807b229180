#include "startup.h"

#include "common_services.h"
#include "company_connection.h"
#include "program_log.h"
#include "settings_store.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset {

RunMode RunModeFromArguments(const std::vector<std::string>& args) {
    if (args.size() < 2) return RunMode::Interactive;
    if (args[1] == "auto") return RunMode::UnattendedBackup;
    if (args[1] == "restore") return RunMode::UnattendedRestore;
    if (args[1] == "verify") return RunMode::UnattendedVerify;
    return RunMode::Interactive;
}

void StartupStages(const std::vector<std::string>& args) {
    ResetWorkState();
    CommonStartup();
    SettingsStartup(args);
    PrepareCompanyConnection();
}

void ShutdownStages() {
    // Each stage runs even when an earlier one fails: the log must still be saved at the end.
    try {
        UpdateUserAtEnd();
    } catch (const std::exception& e) {
        WriteLog(std::string("FEIL: ") + e.what());
    }
    try {
        ReleaseCompanyConnection();
    } catch (const std::exception& e) {
        WriteLog(std::string("FEIL: ") + e.what());
    }
    try {
        SettingsShutdown();
    } catch (const std::exception& e) {
        WriteLog(std::string("FEIL: ") + e.what());
    }
    LogShutdown();
}

}  // namespace dalmoset
