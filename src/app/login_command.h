// "dalmoset-backup login": sets up the remembered unattended sign-in by server credentials without
// the window, so a scheduled backup can be prepared on a machine with no display.
#pragma once

#include <optional>
#include <string>

#include "command_line.h"

namespace dalmoset {

// Reads the password: from the terminal without echo (prompt on standard error), or one line of
// standard input when that is not a terminal. Nothing when the input ended before a line.
std::optional<std::string> ReadPassword(const std::string& prompt);

// Tries the sign-in on the server; only when the server accepts it, stores it as the window
// does with "Remember password" ticked (password scrambled, the per-login file chosen, every
// other setting kept), and the optional folders and ticks in the per-login file. What the command
// line leaves out comes from MariaDB's option files; a password found there is used and not
// stored (the runs read it there), and a socket found there is not stored either. Needs a
// QCoreApplication. Returns the exit code.
int RunLogin(const LoginOptions& given, const db::OptionFileChoice& optionFiles, const std::string& program,
             bool debug);

}  // namespace dalmoset
