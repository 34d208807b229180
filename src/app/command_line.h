// The program's command line as a whole: which job a run is (the window, an unattended job, the
// sign-in set-up, help or version), the help text, and the modes that never need a display.
// The settings start-up reads its own switches (--debug, -install, --caption, --user) itself.
#pragma once

#include "exit_codes.h"
#include "option_files.h"
#include "unattended_restore.h"

#include <optional>
#include <string>
#include <vector>

namespace dalmoset {

enum class ProgramCommand { Window, Backup, Restore, Verify, Generations, Login, Help, Version, UsageError };

// "login": the remembered unattended sign-in by server credentials, and optionally where the
// unattended backup writes and which tables it takes.
struct LoginOptions {
    std::string server;  // host or host:port; "localhost" when only a socket is given
    std::string socket;  // the Unix socket of a server on this machine
    std::string database;
    std::string user;
    std::string sqlFolder;
    std::string documentFolder;
    std::string startFolder;
    // A folder switch given an empty value ('') clears that remembered folder.
    bool clearSqlFolder = false;
    bool clearDocumentFolder = false;
    bool clearStartFolder = false;
    bool allTables = false;
};

struct ParsedArguments {
    ProgramCommand command = ProgramCommand::Window;
    std::string error;                 // UsageError: what was wrong, in one line
    std::vector<std::string> ignored;  // what the window, with a display, goes on without
    LoginOptions login;
    restore::RestoreOptions restore;   // "restore": where to, and for a new server, with which account and folder
    db::OptionFileChoice optionFiles;  // the jobs that sign in: which MariaDB option files they read
    bool debug = false;
};

// args[0] is the program. Switches take their value as the next argument or after "=" in the same
// one ("--into=DB"); "--" ends the switches. Unknown words and switches, and switches without
// their value, are an error for the unattended jobs, for "login" and whenever there is no display;
// the window with a display only ignores them, as it always has.
ParsedArguments ParseProgramArguments(const std::vector<std::string>& args, bool displayAvailable);

// Whether a window could be shown: a display in the environment, or a Qt platform chosen
// explicitly (QT_QPA_PLATFORM, -platform).
bool DisplayAvailable(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

// Runs what the command line asks for when that needs no window: help, version, "login", and the
// report of a usage error. Returns the exit code, or nothing when the program goes on to the
// window or an unattended job. Builds at most a QCoreApplication.
std::optional<int> RunCommandLineOnly(int argc, char** argv);

}  // namespace dalmoset
