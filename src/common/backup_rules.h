// Rules that the backup and the restore sides share: the administrators' folder layout, the
// per-table file names, the stored table ticks, the database list administrators are offered,
// the "_blob" tables, the document table rule and the administrator address list of the settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dalmoset {

// Administrators' layout under the start folder S (stored with a trailing separator) for the
// database D: S + D, S + D + "/Backup_SQL/", S + D + "/Backup_BLOB/".
std::string DatabaseFolder(const std::string& startFolder, const std::string& database);
std::string SqlFolderOf(const std::string& databaseFolder);
std::string BlobFolderOf(const std::string& databaseFolder);

// When the SQL folder and the document folder are one folder, or one holds the other (links,
// "." and ".." resolved; parts that do not exist yet compared as written), one line naming both:
// a document saved as "42_notes.sql" in the SQL folder would be replayed as SQL. Empty when they
// are apart, or when either is not set.
std::string MixedFoldersProblem(const std::string& sqlFolder, const std::string& documentFolder);

// Why a backup folder that is set cannot be used, as words that name the folder and the cause (not
// a full path, missing and why it cannot be made, no folder, a name too long, not writable when
// forWriting); empty when it can be used or is not set.
std::string FolderProblem(const std::string& folder, bool forWriting);

// Folder text + table + ".sql", made absolute. The folder text is a prefix used unchanged, so
// "/b/x" gives "/b/xcustomers.sql".
std::string SqlFilePath(const std::string& folderText, const std::string& table);

// "1" per ticked line and "0" per other line, in list order. Positional: it names no table.
std::string TableMarks(const std::vector<bool>& ticks);
// The ticks of a list of count lines from a stored mark string: a shorter string leaves the
// remaining lines unticked, a longer one has its excess ignored.
std::vector<bool> TicksFromMarks(const std::string& marks, std::size_t count);

// The ticked tables by name, as one settings value: each name percent-encoded (so ",", ";",
// blanks and line breaks, which the ini store would join or cut, survive) and joined with ",".
std::string TickedTablesText(const std::vector<std::string>& names);
// The names of such a value; an empty value names no table.
std::vector<std::string> TickedTablesFromText(const std::string& text);

// The server's databases without the server's own ("mysql", "information_schema",
// "performance_schema", "sys", exact, with case) and without names that contain "#".
std::vector<std::string> FilterDatabaseList(std::vector<std::string> names);

// Table names that "*blob*" ticks and the no-blobs settings untick: containing "_blob" (with case).
bool IsBlobTable(const std::string& table);

// The table that holds a document's bytes (column document_data of the row with that id):
// "document" when the bytes are kept in the document rows themselves, "document_blob" with one
// byte table, and with a second one "document_blob_" + (id div 5000) from id 5000 on.
std::string DocumentTableFor(std::int64_t id, bool hasDocumentBlob, bool hasDocumentBlob1);

// The entries of a ";"-separated address list, trimmed, empty ones dropped.
std::vector<std::string> SplitAddressList(const std::string& settingValue);

// ---- administrators: one list and one address rule for the backup and the restore windows ----

// The administrators' e-mail addresses, separated by ";". A deployment sets it in pelkmar.ini or
// in the per-login file; when neither has it the built-in list holds.
inline constexpr const char* kAdministratorsKey = "SQLBackupAdministrators";

// The built-in administrator addresses.
const std::vector<std::string>& BuiltInAdministrators();
// Splits the settings value of kAdministratorsKey; empty entries are dropped. An empty value
// gives the built-in list.
std::vector<std::string> AdministratorList(const std::string& settingValue);
// The list the run's settings give: the open (per-login) file's own value when it names any
// address, else the value of [STANDARD] in pelkmar.ini of the settings folder, else the built-in
// list.
std::vector<std::string> ConfiguredAdministrators();
// The same from the settings store given (a run's context) instead of the process's.
class SettingsStore;
std::vector<std::string> ConfiguredAdministrators(const SettingsStore& settings);
// Exact comparison, with case, as the addresses are given.
bool IsAdministratorAddress(const std::string& email, const std::vector<std::string>& admins);

// How many connections a whole-database run (backup or restore) uses: "SQL_Threads", or the
// number of cores, at most 4, when it is not set; never more than kMaxConnections.
inline constexpr const char* kSqlThreadsKey = "SQL_Threads";
inline constexpr int kMaxConnections = 16;
int ConfiguredConnections();
int ConfiguredConnections(const SettingsStore& settings);
// How many connections a run may hold on a server with maxConnections allowed and connected in
// use now (the run's own first connection among them): wanted, but leaving a reserve of a tenth
// of maxConnections, at least 5, for everyone else (an administrator must still get in); never
// fewer than 1, the connection the run has already.
int ConnectionsTheServerAllows(int wanted, long long maxConnections, long long connected);

// The document export's record beside its files (kSavedDocumentsFileName), one line per file:
// encoded file name, bytes written, document_size and updated of the row it was saved from,
// separated by tabs. Read only from a regular file: a pipe of that name would hold a run forever.
inline constexpr const char* kSavedDocumentsFileName = ".dalmoset-documents";
struct SavedDocument {
    uint64_t bytes = 0;
    std::string size;     // the row's document_size, as the export read it
    std::string updated;  // the row's updated, as the export read it
};
std::map<std::string, SavedDocument> ReadSavedDocuments(const std::string& folder);

}  // namespace dalmoset
