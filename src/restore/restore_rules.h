// Small rules of the restore window that need no widgets: who works in administrator mode, which
// databases an administrator is offered, the stored tick marks and the built-in table list.
#pragma once

#include <string>
#include <vector>

#include "backup_rules.h"

namespace dalmoset {
class SettingsStore;
}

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

// The setting kRaisePacketLimitKey of the current section.
bool RaisePacketLimitSetting();
bool RaisePacketLimitSetting(const SettingsStore& settings);

// The entries the list holds until the first load from a folder.
const std::vector<std::string>& BuiltInTables();

// Administrator mode of the restore window: the shared address rule (the e-mail equals one of
// the administrators' addresses, exactly, with case), or the company server is reached as
// "localhost" (a port after it does not count).
bool IsRestoreAdministrator(const std::string& email, const std::string& serverHost,
                            const std::vector<std::string>& administrators);

// The shared rules: the administrators, the database list, the stored ticks, the "_blob"
// entries and the administrators' folders.
using dalmoset::AdministratorList;
using dalmoset::BlobFolderOf;
using dalmoset::BuiltInAdministrators;
using dalmoset::ConfiguredAdministrators;
using dalmoset::DatabaseFolder;
using dalmoset::FilterDatabaseList;
using dalmoset::IsAdministratorAddress;
using dalmoset::IsBlobTable;
using dalmoset::kAdministratorsKey;
using dalmoset::SqlFolderOf;
using dalmoset::TableMarks;

}  // namespace dalmoset::restore
