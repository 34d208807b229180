#include "startup.h"

#include <filesystem>

#include "common_services.h"
#include "company_connection.h"
#include "ini_file.h"
#include "logon.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "translation.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset {

RunMode RunModeFromArguments(const std::vector<std::string>& args) {
    if (args.size() < 2) return RunMode::Interactive;
    if (args[1] == "auto") return RunMode::UnattendedBackup;
    if (args[1] == "restore") return RunMode::UnattendedRestore;
    if (args[1] == "verify") return RunMode::UnattendedVerify;
    if (args[1] == "generations") return RunMode::UnattendedGenerations;
    return RunMode::Interactive;
}

void StartupStages(const std::vector<std::string>& args) {
    ResetWorkState();
    CommonStartup();
    SettingsStartup(args);
    PrepareCompanyConnection();
}

std::string MainSettingsFile() {
    const std::string inWorkingFolder = ResolveSettingsFileName(ExpandFileName(std::string("./") + kMainIniName));
    if (FileExists(inWorkingFolder)) return inWorkingFolder;
    return ResolveSettingsFileName(AppDataFolder() + "/Pelkmar/etc/" + kMainIniName);
}

std::string UnattendedSettingsProblem(bool mainFileExisted) {
    // The remembered sign-in lives in pelkmar.ini of the settings folder, whichever per-login
    // file the start-up switched to.
    const std::string main = ResolveSettingsFileName(IniFolder() + kMainIniName);
    // An account in MariaDB's option files (~/.my.cnf) is a sign-in of its own.
    const bool filesSignIn = OptionFilesGiveSignIn(OptionFileSettings());
    std::error_code ec;
    if (!mainFileExisted || !std::filesystem::exists(main, ec)) {
        if (filesSignIn) return {};
        return Tr("settings",
                  "settings file %1 is missing: remember a sign-in with \"dalmoset-backup login --server HOST "
                  "--database NAME --user NAME\" (or sign in once in the window with \"Remember password\", or put "
                  "user= and password= in the [client] or [dalmoset-backup] group of ~/.my.cnf)")
            .arg(main);
    }
    const IniFile file(main);
    if (!std::filesystem::is_regular_file(main, ec) || !file.Loaded())
        return Tr("settings", "settings file %1 cannot be read").arg(main);
    int method = ReadInteger("LogonMethod");
    if (method == 0 && filesSignIn) method = 1;
    if (method == 0) method = 2;
    std::vector<std::string> missing;
    if (method == 1 && !filesSignIn) {
        for (const char* key : {"Servername", "UserName"})
            if (file.ReadString("FIRMA_SQL", key, "").empty()) missing.push_back(std::string("[FIRMA_SQL] ") + key);
    } else if (method == 2) {
        if (file.ReadString("Email", "PersonalEmail", "").empty()) missing.push_back("[Email] PersonalEmail");
    }
    if (missing.empty()) return {};
    std::string keys;
    for (const std::string& k : missing) keys += (keys.empty() ? "" : ", ") + k;
    return Tr("settings",
              "settings file %1 has no remembered sign-in (method %2): %3 missing; remember one with "
              "\"dalmoset-backup login --server HOST --database NAME --user NAME\"")
        .arg(main)
        .arg(method)
        .arg(keys);
}

void ShutdownStages() {
    // Each stage runs even when an earlier one fails: the log must still be saved at the end.
    try {
        // Without a connection the update can only fail; a run that never signed in would end
        // its output with that error instead of the reason it ended.
        if (CompanyConnection().connected()) UpdateUserAtEnd();
    } catch (const std::exception& e) {
        WriteLog(Tr("log", "ERROR: %1").arg(e.what()));
    }
    try {
        ReleaseCompanyConnection();
    } catch (const std::exception& e) {
        WriteLog(Tr("log", "ERROR: %1").arg(e.what()));
    }
    try {
        SettingsShutdown();
    } catch (const std::exception& e) {
        WriteLog(Tr("log", "ERROR: %1").arg(e.what()));
    }
    ShowLogProblem(LogShutdown());
}

}  // namespace dalmoset
