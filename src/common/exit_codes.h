// The exit codes of every unattended mode and command-line job, in one table: the README's and
// the help text's table is the contract with schedulers and scripts.
#pragma once

namespace dalmoset {

inline constexpr int kExitOk = 0;            // everything was done
inline constexpr int kExitFailures = 1;      // a table, file, statement, document, folder or the run log failed
inline constexpr int kExitNoConnection = 2;  // the company server refused the sign-in, could not be reached
                                             // or went away for good during the run
inline constexpr int kExitRefused = 3;       // the user is unknown, inactive or no administrator
inline constexpr int kExitSettings = 4;      // the settings a run needs are missing or unreadable
inline constexpr int kExitDifference = 5;    // verify ran and found a difference
inline constexpr int kUsageError = 64;       // unknown words or switches (sysexits' EX_USAGE)

}  // namespace dalmoset
