// The headless console backend for tests: keys come from a script, the screen is
// read back as cells and as text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keys.h"

// A script entry that stands for Ctrl-C (SIGINT) arriving during the key wait.
constexpr KeyCode ScriptBreak = -3;

struct HeadlessState {
    int ShowCount = 0;      // how often the screen was shown
    int BellCount = 0;      // how often the bell sounded
    int ExhaustedReads = 0; // key reads after the script ran out
    int ShutdownCount = 0;
    int RepaintCount = 0;   // how often Ctrl-L had the whole screen drawn anew
    // The screen as it stood at every blocking key read, in order.
    std::vector<ScreenImage> Snapshots;
    // The screen as it stood at every animation pause, in order, and the time the
    // pauses would have taken; the headless console does not sleep.
    std::vector<ScreenImage> Pictures;
    long PausedMs = 0;
    // Called at every showing of the screen, after it is counted (a test's way in at
    // the moment a picture reaches the terminal, such as a large document's early page).
    void (*OnShow)() = nullptr;
};

extern HeadlessState Headless;

// Puts the console on the headless backend with a fresh state (blank screen, whole-screen
// window, attribute 07h, the given video mode) and an empty key script. Also empties the
// exit chain, so each test starts like a new program.
void UseHeadlessConsole(std::uint8_t videoMode = VideoModeColour);

// Appends keys to the script: KeyCodes (the names of keys.h, characters) or ScriptBreak.
void ScriptKeys(std::initializer_list<KeyCode> keys);
// Appends the characters of a text (code page 437 bytes) to the script.
void ScriptText(std::string_view text);
// Number of script keys not read yet.
int ScriptRemaining();

// Once the script is empty, a blocking read delivers Esc and Space in turn (so every
// loop of the program ends) and counts the read in ExhaustedReads.

std::uint8_t CellChar(int x, int y);
std::uint8_t CellAttr(int x, int y);
// Row y as code page 437 bytes (80 characters).
std::string RowCodes(int y);
// Row y as UTF-8 through the glyph table.
std::string RowText(int y);
// Row y of a screen image (such as a snapshot) as UTF-8.
std::string ImageRowText(const ScreenImage& image, int y);
// Columns x to x + n - 1 of row y as UTF-8, on the screen or in an image.
std::string TextAt(int x, int y, int n);
std::string ImageTextAt(const ScreenImage& image, int x, int y, int n);
// The whole screen as UTF-8, 25 rows joined by line feeds.
std::string ScreenText();
// Attributes of row y as 80 pairs of hex digits separated by blanks ("4F 4F ...").
std::string RowAttrs(int y);
