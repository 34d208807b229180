#include "work_state.h"

#include "ini_file.h"

namespace dalmoset {

bool WorkState::HasTable(const std::string& name) const {
    const std::string folded = FoldName(name);
    for (const auto& t : DatabaseTables)
        if (FoldName(t) == folded) return true;
    return false;
}

WorkState& Work() {
    static WorkState state;
    return state;
}

void ResetWorkState() { Work() = WorkState(); }

}  // namespace dalmoset
