// The unattended backup ("auto" as argument 1): sign in with the remembered data as an autologon
// would, back up the ticked tables, export the documents, save the run log, and end. It never
// waits for a person: every question takes its default answer through the dialogs given.
#pragma once

namespace dalmoset {
class Dialogs;
struct RunSummary;
}

namespace dalmoset::backup {

// Exit codes of the unattended backup.
inline constexpr int kUnattendedOk = 0;
inline constexpr int kUnattendedFailures = 1;     // a table, a document, a folder or the log file failed
inline constexpr int kUnattendedNoConnection = 2; // the server refused the sign-in or could not be reached
inline constexpr int kUnattendedRefused = 3;      // the user is unknown, inactive or no administrator
inline constexpr int kUnattendedSettings = 4;     // the settings lack the remembered sign-in (checked by the program entry)

// Runs the whole job and returns the program's exit code. Expects the start-up stages to have
// run (settings open, program log set up, company connection prepared) and an application
// object to exist; needs no window and no display. dialogs answers every message and question
// for the run (nullptr: the current ones). The shut-down stages are the caller's.
// Each run log line is also written to standard output. summary, when given, gets what the
// run did for its report.
int RunUnattendedBackup(Dialogs* dialogs, RunSummary* summary = nullptr);

}  // namespace dalmoset::backup
