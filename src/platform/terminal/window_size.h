// Asking a terminal window to grow to the size the screen needs (the window-size
// request that many terminal emulators answer, CSI 8 ; rows ; columns t), and giving
// the old size back at the end.
#pragma once

#include <cstddef>

// How long a start waits for a terminal asked to grow: emulators that grow answer
// within a few milliseconds; one that does not must not hold the start up for long.
constexpr int GrowWaitMs = 500;

struct SizeRequest {
    bool Asked = false;  // the request was sent
    int OldRows = 0, OldColumns = 0;
    int AskedRows = 0, AskedColumns = 0;
    // The request for the old size, ready for a crash handler to write as it stands.
    char Back[32] = {};
    std::size_t BackLength = 0;
};

// The size of the terminal on fd; false when it cannot be told.
bool TerminalSize(int fd, int& rows, int& columns);

// When the terminal on fd is smaller than rows x columns, asks it to grow to at least
// that (keeping a larger side as it is) and waits up to waitMs for the new size. True
// when the terminal is large enough, at once or after the request.
bool GrowTerminal(int fd, int rows, int columns, int waitMs, SizeRequest& request);

// After a request: asks for the old size again, unless the terminal no longer has the
// size asked for (it did not grow, or the user has resized it since). Async-signal-safe.
void GiveSizeBack(int fd, const SizeRequest& request);
