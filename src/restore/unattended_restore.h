// The unattended restore ("restore" as argument 1), for scripted restore drills and migrations:
// sign in with the remembered data as the unattended backup does, replay every backup file of
// the SQL folder ("SQLBackupFolder") in the window's list order into the connection's database,
// and end. It never waits for a person: every message and question goes through the dialogs
// given, which answer with the default.
#pragma once

#include <functional>
#include <string>

#include "exit_codes.h"

namespace dalmoset {
class Dialogs;
struct RunSummary;
}  // namespace dalmoset

namespace dalmoset::restore {

// Exit codes of the unattended restore: the program's one table (exit_codes.h) under the names
// the restore code uses. Failures include a missing SQL file or folder; settings include a
// missing SQL folder setting.
inline constexpr int kRestoreOk = kExitOk;
inline constexpr int kRestoreFailures = kExitFailures;
inline constexpr int kRestoreNoConnection = kExitNoConnection;
inline constexpr int kRestoreRefused = kExitRefused;
inline constexpr int kRestoreSettings = kExitSettings;

// Runs the whole job and returns the program's exit code; the reason of a non-zero code is the
// last error line of the log (which the program echoes to standard error). Expects the start-up stages to have
// run (settings open, program log set up, company connection prepared) and an application
// object to exist; needs no window and no display. dialogs answers every message and question
// (nullptr: the current ones). Every refused statement is logged with its file, line and
// column; the log lines of the run are also written to standard output. With
// "BackupContinueBlob" set, the documents of "AutoDocument_BLOB_LocalFolder" are imported
// afterwards. The shut-down stages are the caller's. summary, when given, gets what the run did
// for its report. Only the backup's own files are replayed (restore_selection.h).
int RunUnattendedRestore(Dialogs* dialogs, RunSummary* summary = nullptr);

// What the command line adds to a restore.
struct RestoreOptions {
    std::string into;       // the database to restore into, made when missing; empty: the signed-in one
    bool yes = false;       // no question before replacing the signed-in database's tables
    std::string sqlFolder;  // in place of the settings' SQL folder
    // A server account in place of the remembered sign-in (the server empty: none); the
    // company database is then `into`.
    std::string server, user, password;
    std::string socket;  // with the server "localhost": its Unix socket
    // Whether a person can be asked (standard input and error are a terminal), and how.
    bool onTerminal = false;
    std::function<bool(const std::string& question)> ask;
    // Also the files of ours that the folder's manifest does not list (--all-files).
    bool allFiles = false;
    // Only list what would be replayed into which database; nothing is changed (--dry-run).
    bool dryRun = false;
    // A generation of the history folder beside the SQL folder to restore from (--from NAME).
    std::string generation;
};

// A restore over the tables of the database the run signed in to - the live company database -
// asks first when a person is there to answer, unless told yes beforehand; a scheduler's run,
// with nobody to answer, goes on as it always has.
enum class OverwriteStep { Go, Ask };
OverwriteStep BeforeOverwrite(bool intoSignInDatabase, bool heldTables, bool yes, bool onTerminal);

// The question on standard error, the answer one line of standard input: yes only for "y" or "yes".
bool AskOnTerminal(const std::string& question);

int RunUnattendedRestore(Dialogs* dialogs, RunSummary* summary, const RestoreOptions& options);

}  // namespace dalmoset::restore
