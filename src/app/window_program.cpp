#include "window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_codes.h"
#include "platform.h"

namespace dalmoset {

std::string SiblingProgram(const std::string& name) { return ProgramBesideThisOne(name); }

int ExecSiblingProgram(const std::string& name, char** argv) {
    const std::string program = SiblingProgram(name);
    // argv[0] names the program that really runs, so its messages and Qt's name it right.
    argv[0] = const_cast<char*>(program.c_str());
    execv(program.c_str(), argv);
    const int error = errno;
    std::fprintf(stderr, "dalmoset-backup: cannot start %s: %s\n", program.c_str(), std::strerror(error));
    return kExitFailures;
}

}  // namespace dalmoset
