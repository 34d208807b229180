// The window mode lives in a program of its own (dalmoset-backup-gui) beside the unattended one,
// so that the scheduled runs load no window library at all.
#pragma once

#include <string>

namespace dalmoset {

inline constexpr const char* kWindowProgramName = "dalmoset-backup-gui";
inline constexpr const char* kHeadlessProgramName = "dalmoset-backup";

// The path of a program in the same folder as the running one (found through the running
// program's own path, so neither the working folder nor PATH can swap it).
std::string SiblingProgram(const std::string& name);

// Replaces this process with the named sibling program, passing the same arguments after the
// program name. Returns only when that fails, after saying why on standard error; the result is
// the exit code to end with.
int ExecSiblingProgram(const std::string& name, char** argv);

}  // namespace dalmoset
