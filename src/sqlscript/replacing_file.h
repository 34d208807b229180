// A file that replaces its target only once it is complete: the bytes go to a temporary file in
// the target's folder, readable by the owner only, and commit() syncs it and renames it over the
// target. Until then the target keeps its old contents; a write that fails or is abandoned
// leaves no temporary file behind. The rename replaces a symbolic link at the target instead of
// writing through it. A target that is a device, a pipe or a folder is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dalmoset::sqlscript {

class ReplacingFile {
public:
    // Creates the temporary file; throws std::runtime_error naming target when it cannot.
    explicit ReplacingFile(std::string target);
    // Without commit(): the temporary file is removed, the target untouched.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Writes every byte or throws std::runtime_error with the system's reason.
    void write(const char* data, size_t size);
    // Flushes the file to the disk, closes it and renames it over the target; throws on any
    // failure, and the target then keeps its old contents.
    void commit();
    // Removes the temporary file now (idempotent).
    void discard() noexcept;

    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temp_; }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    uint64_t written_ = 0;
    uint64_t flushedFrom_ = 0;  // the disk has been asked to write everything before this
};

// The folder part of a path ("." for a bare name).
std::string FolderOfPath(const std::string& path);

// Removes the temporary files that a run killed while writing left in the folder (a kill gives
// the destructor no chance): only regular files named ".dalmoset-" + six characters + suffix (as
// ReplacingFile and the document export name theirs) and not written for longer than
// olderThanSeconds, so a run still writing in the same folder keeps its own (a live run writes
// every few seconds; the server's write time-out is far shorter than an hour). Returns the names
// removed.
std::vector<std::string> RemoveAbandonedPieces(const std::string& folder, const std::string& suffix = ".part",
                                               long olderThanSeconds = 3600);

}  // namespace dalmoset::sqlscript
