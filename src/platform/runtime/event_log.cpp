// The event log: one descriptor, opened once at start-up, and lines formatted on the
// stack and appended with a single write each (O_APPEND keeps lines from several
// threads whole).
#include "platform/runtime/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> LogFd{-1};
std::chrono::steady_clock::time_point Opened;

}  // namespace

bool OpenEventLog(const char* path) {
    CloseEventLog();
    if (path == nullptr || path[0] == '\0') return false;
    // Not blocking: a pipe named as the log would otherwise hold the start until read.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    // Only a regular file: a log named after a terminal or a pipe would take its bytes.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    Opened = std::chrono::steady_clock::now();
    LogFd.store(fd);
    return true;
}

void StartEventLog() {
    if (OpenEventLog(std::getenv("TOLWEN_LOG"))) LogEvent("start", "pid %d", static_cast<int>(getpid()));
}

void CloseEventLog() {
    int fd = LogFd.exchange(-1);
    if (fd >= 0) close(fd);
}

bool EventLogOn() { return LogFd.load(std::memory_order_relaxed) >= 0; }

void LogEvent(const char* kind, const char* format, ...) {
    int fd = LogFd.load(std::memory_order_relaxed);
    if (fd < 0) return;
    char line[512];
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Opened).count());
    int used = std::snprintf(line, sizeof line - 1, "%8ld %-8s ", ms, kind);
    if (used < 0) return;
    std::va_list args;
    va_start(args, format);
    int text = std::vsnprintf(line + used, sizeof line - 1 - static_cast<std::size_t>(used), format, args);
    va_end(args);
    if (text < 0) return;
    std::size_t size = std::min(sizeof line - 2, static_cast<std::size_t>(used) + static_cast<std::size_t>(text));
    line[size++] = '\n';
    ssize_t written = write(fd, line, size);
    (void)written;  // a log that cannot be written is no reason to stop
}

void HexBytes(std::string_view bytes, char* into, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::size_t at = 0;
    std::size_t shown = 0;
    for (unsigned char c : bytes) {
        if (shown == 64 || at + 8 > size) {
            if (at + 4 <= size) {
                into[at++] = '.';
                into[at++] = '.';
                into[at++] = '.';
            }
            break;
        }
        if (shown > 0) into[at++] = ' ';
        into[at++] = digits[c >> 4];
        into[at++] = digits[c & 15];
        ++shown;
    }
    if (size > 0) into[at < size ? at : size - 1] = '\0';
}

void PrintableText(std::string_view text, char* into, std::size_t size) {
    std::size_t at = 0;
    for (char c : text) {
        if (at + 1 >= size) break;
        into[at++] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    into[at] = '\0';
}
