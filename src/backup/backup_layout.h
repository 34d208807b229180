// Pure rules of the backup window: the folder layout, the stored table ticks, the database list
// that administrators see, the administrator addresses and the names of the run's files.
#pragma once

#include <QDate>
#include <string>
#include <vector>

#include "backup_rules.h"

namespace dalmoset::backup {

// Settings keys of the backup window and its settings window (section "STANDARD").
inline constexpr const char* kSqlBackupFolderKey = "SQLbackupFolder";
inline constexpr const char* kDocumentFolderKey = "AutoDocument_BLOB_LocalFolder";
inline constexpr const char* kTableMarksKey = "SQLBackupTablesMark";
// The ticked tables by name (TickedTablesText). Read in preference to the positional marks,
// which are still written for the suite's other programs and read when this key is missing.
inline constexpr const char* kTablesCheckedKey = "SQLBackupTablesChecked";
// Every table of the database, also those added after the ticks were stored ("login --all-tables");
// the window clears it when it stores ticks that leave a table out.
inline constexpr const char* kAllTablesKey = "SQLBackupAllTables";
inline constexpr const char* kStartFolderKey = "SQLBackupStartFolder";
inline constexpr const char* kAutoCreateFoldersKey = "SQL_AutoCreateFolders";
inline constexpr const char* kNoBlobsKey = "SQL_NoBlobs";
inline constexpr const char* kContinueWithBlobsKey = "SQL_ContinueWithBlobs";
// An administrator's unattended run backs up every listed database instead of the one it signs
// in to.
inline constexpr const char* kUnattendedAllDatabasesKey = "SQL_UnattendedAllDatabases";

// The shared rules, under the names this window's code and tests use.
using dalmoset::AdministratorList;
using dalmoset::BlobFolderOf;
using dalmoset::BuiltInAdministrators;
using dalmoset::ConfiguredAdministrators;
using dalmoset::DatabaseFolder;
using dalmoset::FilterDatabaseList;
using dalmoset::IsAdministratorAddress;
using dalmoset::IsBlobTable;
using dalmoset::kAdministratorsKey;
using dalmoset::SqlFilePath;
using dalmoset::SqlFolderOf;
using dalmoset::TableMarks;
using dalmoset::TickedTablesFromText;
using dalmoset::TickedTablesText;
using dalmoset::TicksFromMarks;

// The day's text in a file name: the user's short date with "/" made "-".
std::string FileDateText(const QDate& day);
// S + D + "/" + D + "_" + day + "_Dalmoset-log.txt".
std::string RunLogFileName(const std::string& startFolder, const std::string& database, const QDate& day);

// A table name that would leave the folder or cannot be a file name ("/" in it, "." or "..",
// a zero byte). The server allows such names; the run refuses to write them.
bool IsUnsafeFileName(const std::string& table);

}  // namespace dalmoset::backup
