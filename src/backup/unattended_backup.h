// The unattended backup ("auto" as argument 1): sign in with the remembered data as an autologon
// would, back up the ticked tables, export the documents, save the run log, and end. It never
// waits for a person: every question takes its default answer through the dialogs given.
#pragma once

#include "exit_codes.h"

namespace dalmoset {
class Dialogs;
struct RunSummary;
}  // namespace dalmoset

namespace dalmoset::backup {

// Exit codes of the unattended backup: the program's one table (exit_codes.h) under the names
// the backup code uses.
inline constexpr int kUnattendedOk = kExitOk;
inline constexpr int kUnattendedFailures = kExitFailures;
inline constexpr int kUnattendedNoConnection = kExitNoConnection;
inline constexpr int kUnattendedRefused = kExitRefused;
inline constexpr int kUnattendedSettings = kExitSettings;  // checked by the program entry

// Runs the whole job and returns the program's exit code. Expects the start-up stages to have
// run (settings open, program log set up, company connection prepared) and an application
// object to exist; needs no window and no display. dialogs answers every message and question
// for the run (nullptr: the current ones). The shut-down stages are the caller's.
// Each run log line is also written to standard output. summary, when given, gets what the
// run did for its report.
int RunUnattendedBackup(Dialogs* dialogs, RunSummary* summary = nullptr);

}  // namespace dalmoset::backup
