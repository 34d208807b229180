// The unattended restore ("restore" as argument 1), for scripted restore drills and migrations:
// sign in with the remembered data as the unattended backup does, replay every backup file of
// the SQL folder ("SQLBackupFolder") in the window's list order into the connection's database,
// and end. It never waits for a person: every message and question goes through the dialogs
// given, which answer with the default.
#pragma once

namespace dalmoset {
class Dialogs;
struct RunSummary;
}

namespace dalmoset::restore {

// Exit codes of the unattended restore (the README's table).
inline constexpr int kRestoreOk = 0;
inline constexpr int kRestoreFailures = 1;      // a statement or a file failed, or no SQL file or folder
inline constexpr int kRestoreNoConnection = 2;  // the server refused the sign-in, could not be reached,
                                                // or went away during the run for good
inline constexpr int kRestoreRefused = 3;       // the user is unknown, inactive or no administrator
inline constexpr int kRestoreSettings = 4;      // the settings lack the sign-in or the SQL folder

// Runs the whole job and returns the program's exit code; the reason of a non-zero code is the
// last error line of the log (which the program echoes to standard error). Expects the start-up stages to have
// run (settings open, program log set up, company connection prepared) and an application
// object to exist; needs no window and no display. dialogs answers every message and question
// (nullptr: the current ones). Every refused statement is logged with its file, line and
// column; the log lines of the run are also written to standard output. With
// "BackupContinueBlob" set, the documents of "AutoDocument_BLOB_LocalFolder" are imported
// afterwards. The shut-down stages are the caller's. summary, when given, gets what the run did
// for its report.
int RunUnattendedRestore(Dialogs* dialogs, RunSummary* summary = nullptr);

}  // namespace dalmoset::restore
