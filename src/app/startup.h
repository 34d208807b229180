// Start-up and shut-down stages of the program, in their fixed order, and the command line words
// that turn the program into an unattended job.
#pragma once

#include <string>
#include <vector>

namespace dalmoset {

enum class RunMode { Interactive, UnattendedBackup, UnattendedRestore, UnattendedVerify };

// Only argument 1 is looked at, compared exactly with case: "auto" is the unattended backup,
// "restore" the unattended restore, "verify" the check of the last backup.
RunMode RunModeFromArguments(const std::vector<std::string>& args);

// Component start-up stages before any window exists: common services, settings store and log
// (which also read the command line), then the company connection object.
void StartupStages(const std::vector<std::string>& args);
// The same stages in reverse order: end-of-run user update and release of the company
// connection, settings shut-down, and last the saving of the program log.
void ShutdownStages();

}  // namespace dalmoset
