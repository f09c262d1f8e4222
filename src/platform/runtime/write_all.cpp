// Writing a whole buffer to a host file descriptor.
#include "platform/runtime/write_all.h"

#include <cerrno>
#include <unistd.h>

int WriteAll(int fd, const void* data, std::size_t count) {
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = write(fd, next, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        next += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}
