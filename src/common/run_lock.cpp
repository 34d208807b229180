#include "run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform.h"

namespace dalmoset {

namespace {

// The process that wrote the lock file last: the holder, once its lock is seen held.
std::string HolderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return {};
    std::string pid;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pid += text[i];
    return pid;
}

}  // namespace

FolderLocks::~FolderLocks() { Release(); }

void FolderLocks::Release() {
    // Closing the descriptor drops the lock; the file stays, so that no second run ever locks a
    // file of the same name that a third one has just made anew.
    for (const Held& h : held_) ::close(h.fd);
    held_.clear();
}

std::string FolderLocks::Take(const std::string& folder) {
    if (folder.empty() || !FolderExists(folder)) return {};
    const std::string path = WithTrailingSeparator(folder) + kRunLockFileName;
    // Never through a link: the lock file is ours, and a link could lead the PID written below
    // into any file the run may write.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A folder where nothing can be created (a read-only medium to restore from) has no run
        // writing in it either.
        if (errno == EACCES || errno == EROFS || errno == ENOENT) return {};
        return "the lock file " + path + " cannot be opened: " + std::strerror(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "the lock file " + path + " is no plain file";
    }
    for (const Held& h : held_) {
        if (h.device == static_cast<unsigned long long>(st.st_dev) &&
            h.inode == static_cast<unsigned long long>(st.st_ino)) {
            ::close(fd);
            return {};
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const std::string holder = HolderOf(fd);
        ::close(fd);
        if (error == EWOULDBLOCK)
            return "another run" + (holder.empty() ? std::string() : " (process " + holder + ")") +
                   " is using the folder " + folder + " (lock file " + path + ")";
        return "the lock file " + path + " cannot be locked: " + std::strerror(error);
    }
    if (writable) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0) {
            // Only for the message of a run that finds the lock taken; the lock holds without it.
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        }
    }
    held_.push_back({fd, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
    return {};
}

std::string FolderLocks::TakeAll(const std::vector<std::string>& folders) {
    const size_t before = held_.size();
    for (const std::string& folder : folders) {
        std::string refusal = Take(folder);
        if (refusal.empty()) continue;
        while (held_.size() > before) {
            ::close(held_.back().fd);
            held_.pop_back();
        }
        return refusal;
    }
    return {};
}

}  // namespace dalmoset
