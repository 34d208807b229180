// What "end the program at once" throws: the program entry ends the process with the code.
// Library code never ends the process itself; an unattended run catches it and ends through its
// own exit code and the shut-down stages. Here, with no other dependency, so that the window
// frames can let it pass where they catch every other error.
#pragma once

namespace dalmoset {

struct ProgramEnd {
    int code;
};

}  // namespace dalmoset
