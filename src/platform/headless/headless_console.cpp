// Headless console backend: scripted keys and a readable screen.
#include "platform/headless/headless_console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/text/cp437.h"
#include "platform/runtime/runtime.h"

// Stands in for a terminal: the console calls the functions in HeadlessBackend, which take keys
// from Script and record their calls in Headless, while the screen itself stays in
// TextConsole.VideoImage. UseHeadlessConsole must run first, because it clears the script, the
// counters and the OnShow hook; keys and hooks set before it are lost. The text and attribute
// readers at the end look at the image directly and change nothing.
HeadlessState Headless;

namespace {

std::deque<KeyCode> Script;

// Ctrl-C typed while the program waits for the key: whatever handler SIGINT has then
// runs, as the signal would run it (the console's own when there is none).
void DeliverBreak() {
    struct sigaction action {};
    sigaction(SIGINT, nullptr, &action);
    KeyWaitActive = 1;
    // A handler installed with SA_SIGINFO takes three arguments, so it cannot be called with the
    // number alone; that case goes to ConsoleBreakHandler too.
    if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN)
        action.sa_handler(SIGINT);
    else
        ConsoleBreakHandler(SIGINT);
    KeyWaitActive = 0;
}

void HeadlessShow() {
    ++Headless.ShowCount;
    if (Headless.OnShow != nullptr) Headless.OnShow();
}

KeyCode HeadlessReadKey(bool wait) {
    // The picture is taken before the script is looked at, so reads answered after the script ran
    // out leave a snapshot as well.
    if (wait) Headless.Snapshots.push_back(TextConsole.VideoImage);
    if (!Script.empty()) {
        KeyCode key = Script.front();
        // A poll leaves the break at the front, so it and the keys behind it stay hidden until a
        // blocking read takes it.
        if (!wait && key == ScriptBreak) return KeyNone;
        Script.pop_front();
        if (key == ScriptBreak) {
            DeliverBreak();
            return KeyInterrupted;
        }
        return key;
    }
    if (!wait) return KeyNone;
    ++Headless.ExhaustedReads;
    // Blocking read 1 past the script gives Esc, read 2 Space, and so on up to read 1000; read
    // 1001 aborts, so a loop that neither key ends cannot hang the run.
    if (Headless.ExhaustedReads > 1000) {
        std::fprintf(stderr, "headless console: key script exhausted in an endless loop\n");
        std::abort();
    }
    return (Headless.ExhaustedReads % 2 == 1) ? KeyEsc : KeySpace;
}

void HeadlessBell() { ++Headless.BellCount; }

void HeadlessPause(int milliseconds) {
    Headless.Pictures.push_back(TextConsole.VideoImage);
    Headless.PausedMs += milliseconds;
}

void HeadlessShutdown(bool) {
    ++Headless.ShutdownCount;
    // A program end in a test leaves its last screen on standard error, as the
    // terminal keeps it for a user.
    std::fprintf(stderr, "%s\n", ScreenText().c_str());
    std::fflush(stderr);
}

void HeadlessRepaint() { ++Headless.RepaintCount; }

const ConsoleBackend HeadlessBackend = {HeadlessShow, HeadlessReadKey, HeadlessBell, HeadlessShutdown,
                                           HeadlessPause, HeadlessRepaint};

}  // namespace

void UseHeadlessConsole(std::uint8_t videoMode) {
    TextConsole = TextConsoleState{};
    TextConsole.VideoMode = videoMode;
    TextConsole.VideoImage.fill(0);
    // A cell is two bytes, the character and then its attribute, hence the step of 2.
    for (int i = 0; i < ScreenBytes; i += 2) {
        TextConsole.VideoImage[i] = ' ';
        TextConsole.VideoImage[i + 1] = 0x07;
    }
    Headless = HeadlessState{};
    Script.clear();
    ExitChain = nullptr;
    FinalRestore = nullptr;
    BreakSignal = 0;
    BreakKeyWaiting = 0;
    BreakFatal = 0;
    TerminateSignal = 0;
    StopSignal = 0;
    ContinueSignal = 0;
    ResizeSignal = 0;
    KeyWaitActive = 0;
    KeyboardVector = nullptr;
    ActiveBackend = &HeadlessBackend;
}

void ScriptKeys(std::initializer_list<KeyCode> keys) {
    for (KeyCode k : keys) Script.push_back(k);
}

void ScriptText(std::string_view text) {
    // The cast keeps codes from 80h up positive: as a signed char, FDh would be -3, the value of
    // ScriptBreak.
    for (char c : text) Script.push_back(static_cast<std::uint8_t>(c));
}

int ScriptRemaining() { return static_cast<int>(Script.size()); }

std::uint8_t CellChar(int x, int y) { return TextConsole.VideoImage[CellOffset(x, y)]; }
std::uint8_t CellAttr(int x, int y) { return TextConsole.VideoImage[CellOffset(x, y) + 1]; }

std::string RowCodes(int y) {
    std::string row;
    for (int x = 1; x <= ScreenColumns; ++x) row += static_cast<char>(CellChar(x, y));
    return row;
}

std::string RowText(int y) { return ImageRowText(TextConsole.VideoImage, y); }

std::string ImageRowText(const ScreenImage& image, int y) { return ImageTextAt(image, 1, y, ScreenColumns); }

std::string TextAt(int x, int y, int n) { return ImageTextAt(TextConsole.VideoImage, x, y, n); }

std::string ImageTextAt(const ScreenImage& image, int x, int y, int n) {
    std::string codes;
    // Columns count from 1 and the run is cut at the right edge: with 80 columns, x = 79 and n = 5
    // give only columns 79 and 80.
    for (int i = x; i < x + n && i <= ScreenColumns; ++i) codes += static_cast<char>(image[CellOffset(i, y)]);
    return Cp437ToUtf8(codes);
}

std::string ScreenText() {
    std::string text;
    for (int y = 1; y <= ScreenRows; ++y) {
        if (y > 1) text += '\n';
        text += RowText(y);
    }
    return text;
}

std::string RowAttrs(int y) {
    std::string out;
    char buf[4];
    for (int x = 1; x <= ScreenColumns; ++x) {
        std::snprintf(buf, sizeof buf, "%02X", CellAttr(x, y));
        if (x > 1) out += ' ';
        out += buf;
    }
    return out;
}
