// A command run to its end from a test that also runs threads of its own. Started with fork and
// exec, which ThreadSanitizer follows: Qt's QProcess starts its child sharing the parent's memory
// until the exec, and ThreadSanitizer then no longer sees the locks of the thread that started it,
// so every later hand-over of that thread is reported as a race.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dalmoset::testing {

struct ChildOutcome {
    int exitCode = -1;  // -1: not started, or ended by a signal
    std::string standardError;
};

// argv[0] is looked up on PATH. Standard input comes from inputFile when one is given; the
// variables of environment are set on top of this process's own.
ChildOutcome RunChild(const std::vector<std::string>& argv, const std::string& inputFile = {},
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace dalmoset::testing
