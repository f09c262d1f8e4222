// The window-size request and its undoing, by the terminal's own size (TIOCGWINSZ).
#include "platform/terminal/window_size.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/runtime/write_all.h"

namespace {

// How often the size is looked at while the terminal may still be growing.
constexpr int LookEveryMs = 10;

// ESC [ 8 ; rows ; columns t into into[0, room); its length, 0 when it does not fit.
std::size_t RequestBytes(char* into, std::size_t room, int rows, int columns) {
    int n = std::snprintf(into, room, "%c[8;%d;%dt", 0x1B, rows, columns);
    // snprintf returns the length it wanted, so a result equal to room already means a cut
    // request; 25 x 80 takes 10 bytes.
    return n > 0 && static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

bool TerminalSize(int fd, int& rows, int& columns) {
    winsize size{};
    // A terminal can report 0 x 0 when its size was never set, which counts as unknown; on failure
    // rows and columns stay as the caller had them.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

bool GrowTerminal(int fd, int rows, int columns, int waitMs, SizeRequest& request) {
    request = SizeRequest{};
    int nowRows = 0, nowColumns = 0;
    if (!TerminalSize(fd, nowRows, nowColumns)) return false;
    if (nowRows >= rows && nowColumns >= columns) return true;
    request.OldRows = nowRows;
    request.OldColumns = nowColumns;
    // Each side is taken by itself: 24 x 132 with 25 x 80 wanted asks for 25 x 132.
    request.AskedRows = std::max(rows, nowRows);
    request.AskedColumns = std::max(columns, nowColumns);
    char ask[32];
    const std::size_t length = RequestBytes(ask, sizeof ask, request.AskedRows, request.AskedColumns);
    request.BackLength = RequestBytes(request.Back, sizeof request.Back, nowRows, nowColumns);
    if (length == 0 || WriteAll(fd, ask, length) != 0) return false;
    // Set only once the bytes are out and Back is filled, since GiveSizeBack acts on this flag.
    request.Asked = true;
    // Counts pauses, not clock time: 500 ms gives at most 50 looks, and a signal that cuts a pause
    // short shortens the wait.
    for (int waited = 0; waited < waitMs; waited += LookEveryMs) {
        timespec pause{0, LookEveryMs * 1000000L};
        nanosleep(&pause, nullptr);
        if (TerminalSize(fd, nowRows, nowColumns) && nowRows >= rows && nowColumns >= columns) return true;
    }
    // Asked stays true here, so a window that grows late can still be given its old size.
    return false;
}

void GiveSizeBack(int fd, const SizeRequest& request) {
    if (!request.Asked || request.BackLength == 0) return;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return;
    if (size.ws_row != request.AskedRows || size.ws_col != request.AskedColumns) return;
    // Sends bytes formatted in advance, because snprintf is not async-signal-safe.
    ssize_t written = write(fd, request.Back, request.BackLength);
    (void)written;
}
