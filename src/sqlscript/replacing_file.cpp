#include "replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "errors.h"

namespace dalmoset::sqlscript {

namespace {

// The disk is asked to start writing after every block of this size, so that the sync at the
// end has little left to wait for.
constexpr uint64_t kWriteBehind = uint64_t(8) << 20;

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::string FolderOfPath(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

ReplacingFile::ReplacingFile(std::string target) : target_(std::move(target)) {
    // A device, pipe or folder of that name is no backup to replace (and /dev/full is no file
    // to put a file in place of).
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw FileError("Cannot replace \"" + target_ + "\": it is not a regular file");
    // A hidden name without the target's extension, so no folder listing takes it for a backup.
    std::string pattern = FolderOfPath(target_) + "/.dalmoset-XXXXXX.part";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemps creates the file with mode 0600: the company's data is for its owner only.
    fd_ = ::mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd_ < 0) throw FileError("Cannot create the file \"" + target_ + "\": " + Reason());
    temp_ = name.data();
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

void ReplacingFile::write(const char* data, size_t size) {
    if (fd_ < 0) throw FileError("Cannot write to the file \"" + target_ + "\": it is closed");
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError("Cannot write to the file \"" + target_ + "\": " + Reason());
        }
        data += n;
        size -= static_cast<size_t>(n);
        written_ += static_cast<uint64_t>(n);
    }
    if (written_ - flushedFrom_ >= kWriteBehind) {
        // Only a hint: errors show up in the sync of commit().
        ::sync_file_range(fd_, static_cast<off64_t>(flushedFrom_), static_cast<off64_t>(written_ - flushedFrom_),
                          SYNC_FILE_RANGE_WRITE);
        flushedFrom_ = written_;
    }
}

void ReplacingFile::commit() {
    if (fd_ < 0) throw FileError("Cannot write to the file \"" + target_ + "\": it is closed");
    // Data that the disk has not taken is a failed write, even where write() said yes.
    if (::fsync(fd_) != 0) throw FileError("Cannot write to the file \"" + target_ + "\": " + Reason());
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw FileError("Cannot write to the file \"" + target_ + "\": " + Reason());
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw FileError("Cannot replace the file \"" + target_ + "\": " + Reason());
    temp_.clear();
    // The new name is durable only once the folder is synced; the file itself is complete either
    // way, so a folder that cannot be synced is no failure of the write.
    int dir = ::open(FolderOfPath(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::vector<std::string> RemoveAbandonedPieces(const std::string& folder, const std::string& suffix,
                                               long olderThanSeconds) {
    namespace fs = std::filesystem;
    static const std::string kPrefix = ".dalmoset-";
    const std::string& kSuffix = suffix;
    std::vector<std::string> removed;
    std::error_code ec;
    const auto limit = fs::file_time_type::clock::now() - std::chrono::seconds(olderThanSeconds);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != kPrefix.size() + 6 + kSuffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            continue;
        std::error_code fileError;
        // Not through a link: only a piece itself is removed.
        if (!it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
        const auto written = fs::last_write_time(it->path(), fileError);
        if (fileError || written > limit) continue;
        if (fs::remove(it->path(), fileError)) removed.push_back(name);
    }
    return removed;
}

}  // namespace dalmoset::sqlscript
