// The two window manager instances: start-up on a supported screen, and the exit
// procedures that close their windows at program end.
#include <algorithm>

#include "platform/runtime/memory.h"
#include "windows/window_internal.h"

WindowManager MainWindows;
WindowManager MenuWindows;

namespace {

// Tells the user that the screen cannot be used and ends the program.
[[noreturn]] void RefuseVideoMode() {
    WriteText("PLIX - Fenster f\x81r den Textbildschirm");
    WriteLineEnd();
    WriteText("Gestapelte Textfenster mit Rahmen und Titeln");
    WriteLineEnd();
    WriteText("Hersteller: das tolwen-Projekt");
    WriteLineEnd();
    WriteText("Ben\x94tigt einen Textbildschirm von 80 x 25 Zeichen");
    WriteLineEnd();
    WriteText("----------------------------------------------");
    WriteLineEnd();
    WriteLineEnd();
    WriteText("Der gegenw\x84rtige Bildschirmmodus wird ");
    WriteLineEnd();
    WriteText("von PLIX nicht unterst\x81tzt.");
    WriteLineEnd();
    // A terminal the program cannot use is a failure for the caller to see.
    EndProgram(1);
}

// Frees the instance's window pictures, desktop image and off-screen image.
void ReleaseImages(WindowManager& wm) {
    for (std::uint16_t s = 1; s <= wm.WindowCount; ++s) {
        ReleaseBlock(wm.WindowTable[s].Image, wm.WindowTable[s].ImageSize);
        wm.WindowTable[s].Image = nullptr;
    }
    ReleaseBlock(wm.WindowTable[0].Image, ScreenBytes);
    wm.WindowTable[0].Image = nullptr;
    ReleaseBlock(wm.OffScreenImage, ScreenBytes);
    wm.OffScreenImage = nullptr;
}

// Checks the screen and sets up a fresh instance with its desktop.
void StartWindowManager(WindowManager& wm, ExitProcedure exitProcedure) {
    std::uint8_t mode = TextConsole.VideoMode;
    bool colour = mode == 2 || mode == VideoModeColour;
    if (!colour && mode != VideoModeMonochrome) RefuseVideoMode();
    if (wm.Started) ReleaseImages(wm);  // a second start (in tests) replaces the first
    wm = WindowManager{};
    wm.Monochrome = !colour;
    wm.VideoImage = TextConsole.VideoImage.data();
    wm.StartupCursorStart = wm.HiddenCursorStart = TextConsole.CursorStart;
    wm.StartupCursorEnd = wm.HiddenCursorEnd = TextConsole.CursorEnd;
    wm.OffScreenImage = static_cast<std::uint8_t*>(AllocateBlock(ScreenBytes));
    wm.DrawTarget = wm.VideoImage;

    WindowRecord& desktop = wm.WindowTable[0];
    desktop.Left = 1;
    desktop.Top = 1;
    desktop.Right = ScreenColumns;
    desktop.Bottom = ScreenRows;
    desktop.Style = StyleFrameless;
    desktop.Id = 0;
    desktop.ImageSize = ScreenBytes;
    desktop.Image = static_cast<std::uint8_t*>(AllocateBlock(ScreenBytes));
    // Filled by the first OpenWindow; blank black cells until then.
    std::fill(desktop.Image, desktop.Image + ScreenBytes, std::uint8_t{0});

    wm.SavedExit = ExitChain;
    ExitChain = exitProcedure;
    wm.Started = true;
}

// Exit procedure of MainWindows.
void MainWindowsExit() {
    ShutDownWindowManager(MainWindows);
    ExitChain = MainWindows.SavedExit;
}

// Exit procedure of MenuWindows.
void MenuWindowsExit() {
    ShutDownWindowManager(MenuWindows);
    ExitChain = MenuWindows.SavedExit;
}

}  // namespace

// Starts the main program's instance; an unsupported screen ends the program here.
void StartMainWindows() { StartWindowManager(MainWindows, MainWindowsExit); }

// Starts the menu selector's instance.
void StartMenuWindows() { StartWindowManager(MenuWindows, MenuWindowsExit); }

// Closes the instance's windows top down, restores the start-up cursor and frees its images.
void ShutDownWindowManager(WindowManager& wm) {
    if (!wm.Started) return;
    while (wm.WindowCount > 0) CloseWindow(wm, wm.WindowCount);
    RestoreCursor(wm);
    ReleaseImages(wm);
    wm.Started = false;
}
