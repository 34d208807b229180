// Pure rules of the backup window: the folder layout, the stored table ticks, the database list
// that administrators see, the administrator addresses and the names of the run's files.
#pragma once

#include <QDate>
#include <string>
#include <vector>

namespace dalmoset::backup {

// Settings keys of the backup window and its settings window (section "STANDARD").
inline constexpr const char* kSqlBackupFolderKey = "SQLbackupFolder";
inline constexpr const char* kDocumentFolderKey = "AutoDocument_BLOB_LocalFolder";
inline constexpr const char* kTableMarksKey = "SQLBackupTablesMark";
inline constexpr const char* kStartFolderKey = "SQLBackupStartFolder";
inline constexpr const char* kAutoCreateFoldersKey = "SQL_AutoCreateFolders";
inline constexpr const char* kNoBlobsKey = "SQL_NoBlobs";
inline constexpr const char* kContinueWithBlobsKey = "SQL_ContinueWithBlobs";
// The administrators' e-mail addresses, separated by ";". When the key is missing or empty the
// built-in list holds; a deployment replaces the list here.
inline constexpr const char* kAdministratorsKey = "SQLBackupAdministrators";

// "1" per ticked line and "0" per other line, in list order. Positional: it names no table.
std::string TableMarks(const std::vector<bool>& ticks);
// The ticks of a list of count lines from a stored mark string: a shorter string leaves the
// remaining lines unticked, a longer one has its excess ignored.
std::vector<bool> TicksFromMarks(const std::string& marks, size_t count);

// The server's databases as administrators see them: without mysql, information_schema,
// performance_schema and sys (exact, with case) and without names that contain "#".
std::vector<std::string> FilterDatabaseList(std::vector<std::string> names);

// The built-in administrator addresses.
const std::vector<std::string>& BuiltInAdministrators();
// Splits the settings value of kAdministratorsKey; empty entries are dropped. An empty value
// gives the built-in list.
std::vector<std::string> AdministratorList(const std::string& settingValue);
// Exact comparison, with case, as the addresses are given.
bool IsAdministratorAddress(const std::string& email, const std::vector<std::string>& admins);

// Administrators' layout under the start folder S (stored with a trailing separator) for the
// database D: S + D, S + D + "/Backup_SQL/", S + D + "/Backup_BLOB/".
std::string DatabaseFolder(const std::string& startFolder, const std::string& database);
std::string SqlFolderOf(const std::string& databaseFolder);
std::string BlobFolderOf(const std::string& databaseFolder);

// The day's text in a file name: the user's short date with "/" made "-".
std::string FileDateText(const QDate& day);
// S + D + "/" + D + "_" + day + "_Dalmoset-log.txt".
std::string RunLogFileName(const std::string& startFolder, const std::string& database,
                           const QDate& day);

// Folder text + table + ".sql", made absolute. The folder text is a prefix used unchanged, so
// "/b/x" gives "/b/xcustomers.sql".
std::string SqlFilePath(const std::string& folderText, const std::string& table);
// A table name that would leave the folder or cannot be a file name ("/" in it, "." or "..",
// a zero byte). The server allows such names; the run refuses to write them.
bool IsUnsafeFileName(const std::string& table);

// Table names that "*blob*" ticks and SQL_NoBlobs unticks: containing "_blob" (with case).
bool IsBlobTable(const std::string& table);

}  // namespace dalmoset::backup
