// Replacing a file's contents: compare first, then a locked temporary file renamed
// over the target, or an in-place rewrite where a rename would lose something.
#include "platform/file_replace.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/directory.h"
#include "platform/dos_names.h"
#include "platform/host_errors.h"
#include "platform/runtime.h"

namespace {

// The suffix mkostemp fills in.
constexpr std::string_view TempSuffix = "XXXXXX";

// The folder part of a path ("" for a name of the current directory) and its name.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
std::string BaseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links ends at (the path itself when it is no link). A
// dangling link gives the path it names, so the file is created there.
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        std::string next(target.data(), static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : FolderOf(path) + next;
    }
    return path;
}

// True when the file holds exactly bytes (read through fd from its start).
bool HoldsExactly(int fd, std::string_view bytes) {
    std::vector<char> buffer(64 * 1024);
    std::size_t offset = 0;
    for (;;) {
        ssize_t n = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return offset == bytes.size();
        std::size_t count = static_cast<std::size_t>(n);
        if (offset + count > bytes.size() || std::memcmp(buffer.data(), bytes.data() + offset, count) != 0)
            return false;
        offset += count;
    }
}

// Makes the written file durable: flush it, then the folder entry of a rename.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

enum class TempResult { Done, UseInPlace, Failed };

// Writes bytes to a locked temporary file beside target and renames it over target.
// A temporary that cannot be made, or cannot be given the old file's owner and group,
// asks for an in-place rewrite instead (when there is a file to rewrite).
TempResult ReplaceThroughTemporary(const std::string& target, const struct stat* old, std::string_view bytes,
                                   int& error) {
    std::string temp = FolderOf(target) + "." + BaseOf(target) + "." + std::string(TempSuffix);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return old != nullptr && (error == EACCES || error == EPERM) ? TempResult::UseInPlace : TempResult::Failed;
    }
    // The lock tells a later start that this temporary still belongs to a running write.
    flock(fd, LOCK_EX | LOCK_NB);
    auto giveUp = [&](int hostError) {
        close(fd);
        unlink(temp.c_str());
        error = hostError;
    };
    if (old != nullptr) {
        struct stat mine {};
        if (fstat(fd, &mine) != 0) {
            giveUp(errno);
            return TempResult::Failed;
        }
        if ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) && fchown(fd, old->st_uid, old->st_gid) != 0) {
            giveUp(0);
            return TempResult::UseInPlace;
        }
    }
    mode_t mode;
    if (old != nullptr) {
        mode = old->st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    int failure = WriteAll(fd, bytes.data(), bytes.size());
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    // Renamed while still open and locked, so no clean-up by another start can take it.
    if (failure == 0 && rename(temp.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) unlink(temp.c_str());
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        error = failure;
        return TempResult::Failed;
    }
    SyncFolder(FolderOf(target));
    return TempResult::Done;
}

// Rewrites the file itself: room for the new contents is taken first, so a full disk
// fails before any byte changes; then the bytes, the new length and a sync.
int RewriteInPlace(const std::string& target, std::string_view bytes) {
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    int failure = 0;
    if (fstat(fd, &st) != 0) failure = errno;
    else if (!S_ISREG(st.st_mode)) failure = EACCES;
    if (failure == 0 && static_cast<off_t>(bytes.size()) > st.st_size) {
        int r = posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) failure = r;
    }
    if (failure == 0) failure = WriteAll(fd, bytes.data(), bytes.size());
    if (failure == 0 && ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) failure = errno;
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

}  // namespace

int ReplaceFileContents(const std::string& path, std::string_view bytes) {
    const std::string target = FollowLinks(path);
    struct stat old {};
    if (stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) return DosErrorOf(errno, HostOperation::Open);
        int error = 0;
        if (ReplaceThroughTemporary(target, nullptr, bytes, error) == TempResult::Done) return 0;
        int number = DosErrorOf(error, HostOperation::Write);
        return number == ErrorFileNotFound ? ErrorPathNotFound : number;
    }
    if (!S_ISREG(old.st_mode)) return ErrorAccessDenied;
    // A file that already holds the bytes is not touched: a write-protected disk, folder
    // or file whose contents are up to date works.
    int reader = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (reader >= 0) {
        bool same = HoldsExactly(reader, bytes);
        close(reader);
        if (same) return 0;
    }
    // A file the user may not write is not replaced (a rename would get past it).
    if (access(target.c_str(), W_OK) != 0) return DosErrorOf(errno, HostOperation::Open);
    int error = 0;
    // A rename would cut the other names of a hard-linked file off from the new contents.
    if (old.st_nlink <= 1) {
        switch (ReplaceThroughTemporary(target, &old, bytes, error)) {
        case TempResult::Done: return 0;
        case TempResult::Failed: return DosErrorOf(error, HostOperation::Write);
        case TempResult::UseInPlace: break;
        }
    }
    error = RewriteInPlace(target, bytes);
    return error == 0 ? 0 : DosErrorOf(error, HostOperation::Write);
}

void RemoveLeftoverTemporaries(std::string_view hostName) {
    const std::string wanted = DosUpperCase(hostName);
    // The scan's listing serves: a big directory is not read once more for this.
    Listing listing = CurrentListing();
    if (listing == nullptr) return;
    std::vector<std::string> leftovers;
    for (const FoundEntry& entry : *listing) {
        std::string_view name = entry.HostName;
        // "." + the name + "." + six characters.
        if (name.size() != wanted.size() + 2 + TempSuffix.size() || name.front() != '.') continue;
        if (name[wanted.size() + 1] != '.' || DosUpperCase(name.substr(1, wanted.size())) != wanted) continue;
        leftovers.emplace_back(name);
    }
    for (const std::string& name : leftovers) {
        int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        // Only a regular file that no running write holds locked.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(name.c_str());
        close(fd);
    }
}
