// Writes the settings an unattended backup signs in and works with: the remembered sign-in by
// server credentials in pelkmar.ini, and the backup's folders and ticks in the per-login file
// that the sign-in switches to. Used by the unattended tests and by the demo's settings tool.
#pragma once

#include <string>

#include "backup_layout.h"
#include "common_services.h"
#include "logon.h"
#include "settings_store.h"

namespace dalmoset::backup::testing {

struct UnattendedSettings {
    std::string server;  // host or host:port
    std::string database;
    std::string user;
    std::string password;  // stored scrambled
    std::string sqlFolder;
    std::string documentFolder;
    std::string startFolder;  // where the run log file goes: start folder + database + "/"
    std::string tableMarks;
    // Optional: ticks by name (TickedTablesText; written when not empty), the administrator
    // list, and the folder creation of the backup settings.
    std::string tablesChecked = {};
    std::string administrators = {};
    bool autoCreateFolders = false;
};

// The settings store must be open on pelkmar.ini (the start-up stage does that).
inline void WriteUnattendedSettings(const UnattendedSettings& s) {
    SwitchIniFile(kMainIniName);
    WriteInteger("LogonMethod", 1);
    WriteBool("UseLogonIniFile", false);
    WriteString("FIRMA_SQL", "Servername", s.server);
    WriteString("FIRMA_SQL", "Database", s.database);
    WriteString("FIRMA_SQL", "UserName", s.user);
    WriteString("FIRMA_SQL", "Password", Scramble(s.password));

    LogonData data;
    data.server = s.server;
    data.database = s.database;
    data.serverUser = s.user;
    SwitchIniFile(LogonIniNameFor(1, data));
    // The sign-in makes this file the one opened at the next start, where the method is read.
    WriteInteger("LogonMethod", 1);
    WriteString(kSqlBackupFolderKey, s.sqlFolder);
    WriteString(kDocumentFolderKey, s.documentFolder);
    WriteString(kStartFolderKey, s.startFolder);
    WriteString(kTableMarksKey, s.tableMarks);
    if (!s.tablesChecked.empty()) WriteString(kTablesCheckedKey, s.tablesChecked);
    if (!s.administrators.empty()) WriteString(kAdministratorsKey, s.administrators);
    WriteBool(kAutoCreateFoldersKey, s.autoCreateFolders);
    FlushSettings();
    SwitchIniFile(kMainIniName);
}

}  // namespace dalmoset::backup::testing
