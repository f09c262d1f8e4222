// The window manager: a stack of up to 20 framed, titled text windows over a
// full-screen desktop, composed off-screen and shown in one move. Written once and
// held twice: MainWindows for the shell and the viewer, MenuWindows for the menu.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/short_string.h"

// Style byte bits.
constexpr std::uint8_t StyleDoubleTop = 0x01;
constexpr std::uint8_t StyleDoubleRight = 0x02;
constexpr std::uint8_t StyleDoubleBottom = 0x04;
constexpr std::uint8_t StyleDoubleLeft = 0x08;
constexpr std::uint8_t StyleFrameless = 0x10;
constexpr std::uint8_t StyleTitleCentred = 0x20;
constexpr std::uint8_t StyleTitleBar = 0x40;
constexpr std::uint8_t StyleNoBrackets = 0x80;

constexpr int MaxWindows = 20;

struct WindowRecord {
    std::uint8_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::uint8_t CursorX = 1, CursorY = 1;
    std::uint8_t Style = 0;
    std::uint8_t Attr = 0;
    std::uint16_t Id = 0;
    std::uint16_t ImageSize = 0;
    String255 Title;
    std::uint8_t* Image = nullptr;
};

struct WindowManager {
    // Public state.
    std::uint8_t MinX = 1, MinY = 1, MaxX = 80, MaxY = 25;
    std::uint8_t InteriorColour = 0x07;
    std::uint8_t FrameColour = 0x07;
    std::uint8_t TitleColour = 0x70;
    bool Monochrome = false;
    std::uint16_t WindowCount = 0;
    // Slot 0 is the desktop, slots 1..WindowCount the open windows, bottom to top.
    std::array<WindowRecord, MaxWindows + 1> WindowTable{};
    // Screen images: the console's screen and the off-screen copy.
    std::uint8_t* VideoImage = nullptr;
    std::uint8_t* OffScreenImage = nullptr;
    std::uint8_t* DrawTarget = nullptr;
    bool Compose = true;
    // Cursor.
    std::int16_t HideCount = 0;
    std::uint8_t StartupCursorStart = 6, StartupCursorEnd = 7;
    std::uint8_t HiddenCursorStart = 6, HiddenCursorEnd = 7;
    // Exit chain entry.
    bool Started = false;
    ExitProcedure SavedExit = nullptr;
};

extern WindowManager MainWindows;
extern WindowManager MenuWindows;

// Start-up of each instance: checks the video mode (an unsupported one writes the
// banner and message and ends the program with exit code 1), takes the images and
// puts the instance's exit procedure at the head of the exit chain.
void StartMainWindows();
void StartMenuWindows();
// Exit procedure work of an instance (closes its windows, restores the start-up
// cursor, frees its images); exposed for tests.
void ShutDownWindowManager(WindowManager& wm);

// Stack operations.
void OpenWindow(WindowManager& wm, int x1, int y1, int x2, int y2, std::uint8_t style,
                std::string_view title, std::uint16_t id);
void CloseWindow(WindowManager& wm, std::uint16_t slot);
std::uint16_t FindWindow(const WindowManager& wm, std::uint16_t id);
void RaiseWindow(WindowManager& wm, std::uint16_t slot);
void RedrawStack(WindowManager& wm);
void SaveTopWindow(WindowManager& wm);

// Motion.
void MoveWindowBy(WindowManager& wm, std::uint16_t slot, int dx, int dy);
void ResizeWindow(WindowManager& wm, std::uint16_t slot, int x1, int y1, int x2, int y2);
void ResizeWindowBy(WindowManager& wm, std::uint16_t slot, int dLeft, int dTop, int dRight, int dBottom);

// Colours.
void SetInteriorColour(WindowManager& wm, int fg, int bg);
void SetFrameColour(WindowManager& wm, int fg, int bg);
void SetTitleColour(WindowManager& wm, int fg, int bg);

// Cursor.
void SetCursorShape(std::uint8_t start, std::uint8_t end);
void HideCursor(WindowManager& wm);
void ShowCursor(WindowManager& wm);
void RestoreCursor(WindowManager& wm);

// Drawing primitives on the instance's DrawTarget.
void DrawFrame(WindowManager& wm, int x1, int y1, int x2, int y2, std::uint8_t style, std::string_view title);
void PutChar(WindowManager& wm, int x, int y, std::uint8_t ch);
void PutString(WindowManager& wm, int x, int y, std::string_view s);
void SaveRect(const WindowManager& wm, int x1, int y1, int x2, int y2, std::uint8_t* buffer);
void RestoreRect(WindowManager& wm, int x1, int y1, int x2, int y2, const std::uint8_t* buffer);
std::uint16_t RectSize(int x1, int y1, int x2, int y2);
