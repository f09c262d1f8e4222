// Replacing a file's contents: compare first, then a locked temporary file renamed
// over the target, or an in-place rewrite where a rename would lose something.
#include "platform/files/file_replace.h"
#include "platform/runtime/write_all.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/directory.h"
#include "platform/runtime/host_errors.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/unique_fd.h"

namespace {

// The part of a temporary's name between the target's name and mkostemp's six characters.
constexpr std::string_view TempMark = ".tolwen-partial-";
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

ReplaceResult Failure(int hostError, HostOperation operation) {
    return ReplaceResult{DosErrorOf(hostError, operation), std::strerror(hostError), false};
}
ReplaceResult Refusal(const char* reason) { return ReplaceResult{ErrorAccessDenied, reason, false}; }

// The path a chain of symbolic links ends at. False for a chain that does not end (too
// deep, or a link that cannot be read).
bool FollowLinks(std::string& path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
        std::string next(target.data(), static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : FolderOf(path) + next;
    }
    return false;
}

// True when both paths name the same folder.
bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (stat(a.empty() ? "." : a.c_str(), &sa) != 0 || stat(b.empty() ? "." : b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
    UniqueFd fd(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) fsync(fd.Get());
}

// True when entries of the folder can be added but not renamed or removed (append-only
// or immutable): a temporary made there could never be taken away again.
bool FolderOnlyGrows(const std::string& folder) {
    UniqueFd fd(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) return false;
    int flags = 0;
    return ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Gives the new file every extended attribute of the old one (the ACL among them).
// False when one of them cannot be carried over.
bool CopyAttributes(int from, int to) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = flistxattr(from, names.data(), names.size());
    if (size < 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t length = fgetxattr(from, name, nullptr, 0);
        if (length < 0) return false;
        std::vector<char> value(static_cast<std::size_t>(length) + 1);
        length = fgetxattr(from, name, value.data(), value.size());
        if (length < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0) return false;
    }
    return true;
}

enum class TempResult { Done, UseInPlace, Failed };

// Makes a locked temporary beside target. The lock is taken before anything is written
// and checked, and the name must still be this file's then: a clean-up by another start
// that came in between makes it try again with a new name. None with errno on a failure.
UniqueFd MakeLockedTemporary(const std::string& target, std::string& temp) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp = FolderOf(target) + "." + BaseOf(target) + std::string(TempMark) + std::string(TempSuffix);
        UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
        if (!fd.Valid()) return fd;
        struct stat mine {}, named {};
        if (flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && fstat(fd.Get(), &mine) == 0 &&
            lstat(temp.c_str(), &named) == 0 && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            return fd;
        // Another start holds it to remove it, or has removed it already.
    }
    errno = EBUSY;
    return UniqueFd();
}

// Writes bytes to a locked temporary beside target and renames it over target. Where
// the temporary cannot be given the old file's owner, group or attributes, or the
// rename is refused, it asks for an in-place rewrite instead (when there is a file).
TempResult ReplaceThroughTemporary(const std::string& target, int oldFd, const struct stat* old,
                                   std::string_view bytes, int& error) {
    std::string temp;
    UniqueFd temporary = MakeLockedTemporary(target, temp);
    if (!temporary.Valid()) {
        error = errno;
        // No temporary can be made here (no right, no inode or room for a new entry, a
        // name too long): an existing file can still be rewritten where it is.
        const bool noTemporary = error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
                                 error == EDQUOT || error == ENAMETOOLONG || error == EMLINK;
        return old != nullptr && noTemporary ? TempResult::UseInPlace : TempResult::Failed;
    }
    auto giveUp = [&](int hostError, TempResult result) {
        unlink(temp.c_str());
        temporary.Reset();
        error = hostError;
        return result;
    };
    const int fd = temporary.Get();
    mode_t mode;
    if (old != nullptr) {
        struct stat mine {};
        if (fstat(fd, &mine) != 0) return giveUp(errno, TempResult::Failed);
        if ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) && fchown(fd, old->st_uid, old->st_gid) != 0)
            return giveUp(0, TempResult::UseInPlace);
        if (!CopyAttributes(oldFd, fd)) return giveUp(0, TempResult::UseInPlace);
        mode = old->st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 && old != nullptr) return giveUp(0, TempResult::UseInPlace);
    int failure = WriteAll(fd, bytes.data(), bytes.size());
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (failure != 0) return giveUp(failure, TempResult::Failed);
    // Renamed while still open and locked, so no clean-up by another start can take it.
    if (rename(temp.c_str(), target.c_str()) != 0) {
        int renameError = errno;
        bool refused = renameError == EPERM || renameError == EACCES || renameError == EBUSY;
        return giveUp(renameError, refused && old != nullptr ? TempResult::UseInPlace : TempResult::Failed);
    }
    if (int failed = temporary.Close(); failed != 0) {
        error = failed;
        return TempResult::Failed;
    }
    SyncFolder(FolderOf(target));
    return TempResult::Done;
}

// A new file in a folder that only grows: made unnamed, filled, and then given its
// name, so that a failure leaves nothing behind. Where the file system cannot make an
// unnamed file, the file is created and written directly.
int CreateInGrowingFolder(const std::string& target, std::string_view bytes) {
    mode_t mask = umask(0);
    umask(mask);
    const std::string folder = FolderOf(target).empty() ? "." : FolderOf(target);
    if (UniqueFd unnamed(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666 & ~mask)); unnamed.Valid()) {
        int failure = WriteAll(unnamed.Get(), bytes.data(), bytes.size());
        if (failure == 0 && fsync(unnamed.Get()) != 0) failure = errno;
        if (failure == 0) {
            std::string self = "/proc/self/fd/" + std::to_string(unnamed.Get());
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) failure = errno;
        }
        return failure;
    }
    UniqueFd fd(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666 & ~mask));
    if (!fd.Valid()) return errno;
    int failure = WriteAll(fd.Get(), bytes.data(), bytes.size());
    if (failure == 0 && fsync(fd.Get()) != 0) failure = errno;
    if (int failed = fd.Close(); failed != 0 && failure == 0) failure = failed;
    return failure;
}

// Rewrites the file itself: room for the new contents is taken first, so a full disk
// fails before any byte changes; then the bytes, the new length and a sync.
int RewriteInPlace(const std::string& target, std::string_view bytes) {
    UniqueFd file(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!file.Valid()) return errno;
    const int fd = file.Get();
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
    if (int failed = file.Close(); failed != 0 && failure == 0) failure = failed;
    return failure;
}

// Puts bytes into the regular file target (no link), which exists.
ReplaceResult ReplaceExisting(const std::string& target, std::string_view bytes, const ReplaceGuard* guard) {
    UniqueFd reader(open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat old {};
    if (reader.Valid() && fstat(reader.Get(), &old) != 0) reader.Reset();
    if (!reader.Valid()) {
        struct stat st {};
        if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Refusal("not a regular file");
        // A file that cannot even be read is not replaced: it may hold anything.
        return Failure(errno, HostOperation::Open);
    }
    // A file that already holds the bytes is not touched: a write-protected disk, folder
    // or file whose contents are up to date works.
    if (!S_ISREG(old.st_mode)) return Refusal("not a regular file");
    if (HoldsExactly(reader.Get(), bytes)) return ReplaceResult{0, "", true};
    if (guard != nullptr && guard->SingleLinkOnly && old.st_nlink > 1)
        return Refusal("file with more than one hard link");
    // A file the user may not write is not replaced (a rename would get past it).
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Failure(errno, HostOperation::Open);
    int error = 0;
    // A rename would cut the other names of a hard-linked file off from the new
    // contents, and in a folder that only grows it would leave the temporary behind.
    if (old.st_nlink <= 1 && !FolderOnlyGrows(FolderOf(target))) {
        TempResult result = ReplaceThroughTemporary(target, reader.Get(), &old, bytes, error);
        if (result != TempResult::UseInPlace) {
            reader.Reset();
            return result == TempResult::Done ? ReplaceResult{} : Failure(error, HostOperation::Write);
        }
    }
    reader.Reset();
    error = RewriteInPlace(target, bytes);
    return error == 0 ? ReplaceResult{} : Failure(error, HostOperation::Write);
}

}  // namespace

ReplaceResult ReplaceFile(const std::string& name, std::string_view bytes, const ReplaceGuard* guard) {
    if (name.empty() || name.find('\0') != std::string::npos) return Failure(ENOENT, HostOperation::Write);
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) {
        if (errno != ENOENT) return Failure(errno, HostOperation::Open);
        int error = 0;
        if (FolderOnlyGrows(FolderOf(name))) {
            error = CreateInGrowingFolder(name, bytes);
            if (error == 0) return ReplaceResult{};
        } else if (ReplaceThroughTemporary(name, -1, nullptr, bytes, error) == TempResult::Done) {
            return ReplaceResult{};
        }
        ReplaceResult result = Failure(error, HostOperation::Write);
        if (result.Error == ErrorFileNotFound) result.Error = ErrorPathNotFound;
        return result;
    }
    if (!S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) return Refusal("not a regular file");
        return ReplaceExisting(name, bytes, guard);
    }
    // A link is written through only to a regular file of its own folder: one that
    // leads elsewhere may have been planted to make this program write a file of the
    // user's that has nothing to do with it.
    std::string target = name;
    if (!FollowLinks(target)) return Failure(ELOOP, HostOperation::Open);
    if (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Refusal("symbolic link to something that is not a regular file");
    if (!SameFolder(FolderOf(target), FolderOf(name))) return Refusal("symbolic link to a file outside its folder");
    if (guard != nullptr && guard->RefusedTarget != nullptr && guard->RefusedTarget(BaseOf(target)))
        return Refusal(guard->RefusedReason);
    return ReplaceExisting(FolderOf(name) + BaseOf(target), bytes, guard);
}

int ReplaceFileContents(const std::string& name, std::string_view bytes) { return ReplaceFile(name, bytes).Error; }

bool IsTemporaryNameOf(std::string_view name, std::string_view target) {
    if (target.empty() || name.size() != 1 + target.size() + TempMark.size() + TempSuffix.size()) return false;
    if (name.front() != '.' || name.substr(1, target.size()) != target) return false;
    if (name.substr(1 + target.size(), TempMark.size()) != TempMark) return false;
    for (char c : name.substr(name.size() - TempSuffix.size()))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

void RemoveLeftoverTemporaries(const std::vector<std::string>& targets) {
    if (targets.empty()) return;
    // The scan's listing serves: a big directory is not read once more for this.
    Listing listing = CurrentListing();
    if (listing == nullptr) return;
    std::vector<std::string> leftovers;
    for (const FoundEntry& entry : *listing)
        for (const std::string& target : targets)
            if (IsTemporaryNameOf(entry.HostName, target)) {
                leftovers.push_back(entry.HostName);
                break;
            }
    for (const std::string& name : leftovers) {
        UniqueFd file(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!file.Valid()) continue;
        const int fd = file.Get();
        struct stat st {}, named {};
        // Only a regular file of one name that no running write holds locked, and that
        // the name still stands for once the lock is held.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(name.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            unlink(name.c_str());
    }
}

bool IsSymbolicLink(const std::string& name) {
    struct stat st {};
    return !name.empty() && lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LinkTargetInFolder(const std::string& name) {
    if (!IsSymbolicLink(name)) return "";
    std::string target = name;
    if (!FollowLinks(target) || !SameFolder(FolderOf(target), FolderOf(name))) return "";
    return BaseOf(target);
}
