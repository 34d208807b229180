// Small rules of the restore window that need no widgets: who works in administrator mode, which
// databases an administrator is offered, the stored tick marks and the built-in table list.
#pragma once

#include <string>
#include <vector>

#include "backup_rules.h"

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
// Whether a restore may raise the server's max_allowed_packet for a statement larger than it
// (on unless set to 0): the alternative is to leave that file out.
inline constexpr const char* kRaisePacketLimitKey = "SQLRestoreRaisePacketLimit";
// The administrators' e-mail addresses, separated by ";"; a deployment replaces the built-in
// ones here (the backup window reads the same key).
inline constexpr const char* kAdministratorsKey = "SQLBackupAdministrators";

// The setting kRaisePacketLimitKey of the current section.
bool RaisePacketLimitSetting();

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

// The shared rules: the database list, the stored ticks, the "_blob" entries and the
// administrators' folders.
using dalmoset::BlobFolderOf;
using dalmoset::DatabaseFolder;
using dalmoset::FilterDatabaseList;
using dalmoset::IsBlobTable;
using dalmoset::SqlFolderOf;
using dalmoset::TableMarks;

}  // namespace dalmoset::restore
