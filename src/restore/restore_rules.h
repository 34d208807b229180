// Small rules of the restore window that need no widgets: who works in administrator mode, which
// databases an administrator is offered, the stored tick marks and the built-in table list.
#pragma once

#include <string>
#include <vector>

namespace dalmoset::restore {

// Settings keys of the restore window (current section).
inline constexpr const char* kSqlFolderKey = "SQLBackupFolder";
inline constexpr const char* kRestoreFolderKey = "SQLRestoreFolder";
inline constexpr const char* kStartFolderKey = "SQLBackupStartFolder";
inline constexpr const char* kRestoreStartFolderKey = "SQLRestoreStartFolder";
inline constexpr const char* kDocumentFolderKey = "AutoDocument_BLOB_LocalFolder";
inline constexpr const char* kNoBlobsKey = "SQLBackupNoBlobBackup";
inline constexpr const char* kContinueBlobKey = "BackupContinueBlob";
inline constexpr const char* kAutoCreateFoldersKey = "SQLBackupAutoCreateFolders";
inline constexpr const char* kTableMarksKey = "SQLBackupTablesMark";
// The administrators' e-mail addresses, separated by ";"; a deployment replaces the built-in
// ones here (the backup window reads the same key).
inline constexpr const char* kAdministratorsKey = "SQLBackupAdministrators";

// The entries the list holds until the first load from a folder.
const std::vector<std::string>& BuiltInTables();

// The four built-in administrator addresses.
const std::vector<std::string>& BuiltInRestoreAdministrators();
// The addresses from the settings value, or the built-in ones when it is empty.
std::vector<std::string> RestoreAdministrators(const std::string& settingValue);
// Administrator mode: the e-mail equals one of the addresses (exactly, with case), or the
// company server is reached as "localhost" (a port after it does not count).
bool IsRestoreAdministrator(const std::string& email, const std::string& serverHost,
                            const std::vector<std::string>& administrators);

// The server's databases without the server's own ("mysql", "information_schema",
// "performance_schema", "sys", exact) and without names holding "#".
std::vector<std::string> RestoreDatabaseList(std::vector<std::string> names);

// "1" for a ticked entry, "0" for the others, in list order.
std::string TickMarks(const std::vector<bool>& ticks);

// Entries "*blob*" ticks and "Ikkje ta inn _blob-tabellar" leaves unticked (with case).
bool IsBlobEntry(const std::string& text);

// Administrators' folders under the start folder S for the database D: S + D, and in it
// "Backup_SQL" and "Backup_BLOB" with a trailing separator.
std::string DatabaseFolder(const std::string& startFolder, const std::string& database);
std::string SqlFolderOf(const std::string& databaseFolder);
std::string BlobFolderOf(const std::string& databaseFolder);

}  // namespace dalmoset::restore
