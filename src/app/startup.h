// Start-up and shut-down stages of the program, in their fixed order, and the command line words
// that turn the program into an unattended job.
#pragma once

#include "exit_codes.h"

#include <string>
#include <vector>

namespace dalmoset {

enum class RunMode { Interactive, UnattendedBackup, UnattendedRestore, UnattendedVerify, UnattendedGenerations };

// Only argument 1 is looked at, compared exactly with case: "auto" is the unattended backup,
// "restore" the unattended restore, "verify" the check of the last backup.
RunMode RunModeFromArguments(const std::vector<std::string>& args);

// Component start-up stages before any window exists: common services, settings store and log
// (which also read the command line), then the company connection object.
void StartupStages(const std::vector<std::string>& args);
// The settings file the start-up will open: pelkmar.ini of the working folder when there is
// one, else the one of the settings folder. Asked before the start-up, which makes a new one.
std::string MainSettingsFile();
// What the settings lack for an unattended sign-in, as one line that names the settings file
// and the keys; empty when nothing is missing. Asked after the start-up stages, with whether
// the file was there before them.
std::string UnattendedSettingsProblem(bool mainFileExisted);

// The same stages in reverse order: end-of-run user update and release of the company
// connection, settings shut-down, and last the saving of the program log.
void ShutdownStages();

}  // namespace dalmoset
