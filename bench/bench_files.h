// The bench's own documents, laid in the page cache as a user's files are.
//
// A file written in small pieces stays cached in small pages, and reading it costs
// every reader (tolwen and its peers alike) up to twice as much as a file the system
// read from disk, which it caches in large blocks: wc -l on 100 MB took 24-25 ms
// instead of 13-16 ms on the same machine. So each document is written in large
// blocks, dropped from the cache and read once, as a file a user opens has been.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

inline bool WriteBenchFile(const std::string& path, const std::string& bytes) {
    constexpr std::size_t Block = 8u << 20;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + at, std::min(Block, bytes.size() - at));
        if (n <= 0) {
            close(fd);
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    bool ok = fdatasync(fd) == 0;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<char> buffer(Block);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
    return ok;
}
