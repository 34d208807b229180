// One run at a time on a backup folder: an advisory lock (flock) on a file in the folder, held for
// the whole run. The system drops it when the process ends, however it ends, so a killed run never
// blocks the next one; the file itself stays and names the process that last held it.
#pragma once

#include <string>
#include <vector>

namespace dalmoset {

inline constexpr const char* kRunLockFileName = ".dalmoset-backup.lock";

class FolderLocks {
public:
    FolderLocks() = default;
    ~FolderLocks();
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

    // Takes the lock of the folder for this object's lifetime. Returns an empty text when it is
    // held now (also when the folder is missing or empty: nothing there to guard, the run finds
    // out itself; and when the folder is read-only with no lock file, so nobody can write there
    // either), otherwise one line that names the folder and the process that holds it. A folder
    // this object holds already (the same one under another name) is not locked twice.
    std::string Take(const std::string& folder);
    // Takes every folder's lock, or none: the first refusal releases what was taken here.
    std::string TakeAll(const std::vector<std::string>& folders);
    void Release();
    bool Empty() const { return held_.empty(); }

private:
    struct Held {
        int fd;
        unsigned long long device, inode;
    };
    std::vector<Held> held_;
};

}  // namespace dalmoset
