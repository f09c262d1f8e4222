// Fuzz target: what the real terminal backend sends for a screen of arbitrary cells.
// The backend runs on ncurses as for xterm-256color, its output going to a file; for
// each input the screen is filled with the input's bytes (characters and attributes),
// shown, and everything sent is checked: UTF-8 text without control characters, and
// no escape sequence that could set a title, the clipboard or anything a document
// could use (OSC, DCS, APC, PM, SOS, C1 codes, BEL). Only the library's own cursor,
// colour and mode sequences (CSI, charset selection, keypad modes) may appear.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "platform/terminal/terminal.h"

namespace {

int Output = -1;  // the file that stands for the terminal

// True for a Unicode character a terminal takes as a control code, where the library
// would only send it for its own cursor motion (CR, LF, BS, TAB).
bool IsForbiddenControl(char32_t ch) {
    if (ch == '\r' || ch == '\n' || ch == '\b' || ch == '\t') return false;
    return ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
}

// Checks one piece of output as the terminal gets it.
void CheckOutput(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (bytes[i] == 0x1B) {
            FUZZ_CHECK(i + 1 < text.size());
            const std::uint8_t kind = bytes[i + 1];
            if (kind == '[') {
                // CSI: parameters and intermediates, then one final byte.
                std::size_t j = i + 2;
                while (j < text.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
                FUZZ_CHECK(j < text.size() && bytes[j] >= 0x40 && bytes[j] <= 0x7E);
                i = j + 1;
            } else if (kind == '(' || kind == ')') {
                FUZZ_CHECK(i + 2 < text.size());  // charset selection: one more byte
                i += 3;
            } else {
                // Keypad modes, cursor save and restore: nothing that takes a string.
                FUZZ_CHECK(kind == '=' || kind == '>' || kind == '7' || kind == '8' || kind == 'M');
                i += 2;
            }
            continue;
        }
        char32_t ch = 0;
        int length = ReferenceDecodeUtf8(bytes + i, text.size() - i, ch);
        FUZZ_CHECK(length > 0);
        FUZZ_CHECK(!IsForbiddenControl(ch));
        i += static_cast<std::size_t>(length);
    }
}

// What the backend has written since the last call.
std::string TakeOutput() {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(Output, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    setenv("TERM", "xterm-256color", 1);
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The terminal's output goes to a file that this target reads back.
    int file = open("terminal.out", O_RDWR | O_CREAT | O_TRUNC, 0600);
    Output = open("terminal.out", O_RDONLY);
    if (file < 0 || Output < 0 || dup2(file, STDOUT_FILENO) < 0) std::abort();
    StartRuntime();
    StartConsole(StartTerminal());
    TakeOutput();  // the start-up's own sequences
    // The output really is captured: a screen of letters arrives as letters.
    for (int i = 0; i < ScreenBytes; i += 2) {
        TextConsole.VideoImage[i] = 'X';
        TextConsole.VideoImage[i + 1] = 0x07;
    }
    ShowScreen();
    FUZZ_CHECK(TakeOutput().find(std::string(80, 'X')) != std::string::npos);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    for (int i = 0; i < ScreenBytes; ++i) TextConsole.VideoImage[i] = data[static_cast<std::size_t>(i) % size];
    TextConsole.CursorX = static_cast<std::uint8_t>(1 + data[0] % 80);
    TextConsole.CursorY = static_cast<std::uint8_t>(1 + data[size - 1] % 25);
    ShowScreen();
    CheckOutput(TakeOutput());
    return 0;
}
