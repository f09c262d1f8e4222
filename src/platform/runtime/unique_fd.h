// A file descriptor with one owner: closed when its owner goes, so no path can leave
// it open. Close() closes it at once for a caller that needs close's own result.
#pragma once

#include <unistd.h>

#include <cerrno>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : Fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : Fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int Release() {
        int fd = Fd;
        Fd = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes fd.
    void Reset(int fd = -1) {
        if (Fd >= 0) close(Fd);
        Fd = fd;
    }
    // Closes now: 0, or the errno of a close that failed (a write error reported late).
    int Close() {
        int fd = Release();
        return fd < 0 || close(fd) == 0 ? 0 : errno;
    }

private:
    int Fd = -1;
};
