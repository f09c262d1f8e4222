// Start-up on each kind of screen, the exit procedures, and the two instances on one screen.
#include "window_test_support.h"

namespace {

struct ModeCase {
    std::uint8_t Mode;
    bool Monochrome;
};

TEST(WindowStartup, SupportedModesSetTheMonochromeFlagInBothInstances) {
    for (ModeCase c : {ModeCase{3, false}, ModeCase{2, false}, ModeCase{7, true}}) {
        SCOPED_TRACE(int(c.Mode));
        UseHeadlessConsole(c.Mode);
        ScreenImage before = TextConsole.VideoImage;
        StartMainWindows();
        StartMenuWindows();
        EXPECT_EQ(MainWindows.Monochrome, c.Monochrome);
        EXPECT_EQ(MenuWindows.Monochrome, c.Monochrome);
        EXPECT_TRUE(TextConsole.VideoImage == before);  // start-up draws nothing
        EXPECT_EQ(Headless.ShowCount, 0);
        ShutDownWindowManager(MenuWindows);
        ShutDownWindowManager(MainWindows);
    }
}

TEST(WindowStartupDeathTest, UnsupportedModeShowsTheMessageAndEndsWithOne) {
    UseHeadlessConsole(VideoModeUnsupported);
    StartConsole(ActiveBackend);
    EXPECT_EXIT(StartMainWindows(), testing::ExitedWithCode(1),
                "PLIX(.|\n)*Der gegenwärtige Bildschirmmodus wird *\nvon PLIX nicht unterstützt\\.");
}

// A stand-in for the modules registered before the window managers.
bool EarlierExitRan = false;
void EarlierExit() { EarlierExitRan = true; }

// Runs the exit chain as the program end does: each procedure puts back the head it found.
void RunChain() {
    while (ExitChain != nullptr) {
        ExitProcedure procedure = ExitChain;
        ExitChain = nullptr;
        procedure();
    }
}

TEST(WindowExit, ChainClosesMenuThenMainWindowsAndRestoresTheCursor) {
    UseHeadlessConsole();
    EarlierExitRan = false;
    ExitChain = EarlierExit;
    std::int64_t held = HeldMemory();
    StartMainWindows();
    StartMenuWindows();
    FillDesktopPattern();
    ScreenImage before = TextConsole.VideoImage;
    OpenWindow(MainWindows, 5, 3, 40, 12, 0, "Eins", 1);
    OpenWindow(MainWindows, 10, 6, 60, 18, 79, "Zwei", 2);
    OpenWindow(MainWindows, 30, 10, 70, 20, 0, "Drei", 3);
    HideCursor(MainWindows);
    OpenWindow(MenuWindows, 20, 5, 30, 9, 51, "", 65535);

    RunChain();
    EXPECT_TRUE(EarlierExitRan);
    EXPECT_EQ(MainWindows.WindowCount, 0);
    EXPECT_EQ(MenuWindows.WindowCount, 0);
    // Had the main instance closed first, the menu's desktop (the main windows) would show.
    EXPECT_TRUE(TextConsole.VideoImage == before);
    EXPECT_EQ(TextConsole.CursorStart, 6);
    EXPECT_EQ(TextConsole.CursorEnd, 7);
    EXPECT_EQ(HeldMemory(), held);
}

TEST_F(WindowTest, ClosingTheMenuWindowRestoresTheMainScreen) {
    StartMenuWindows();
    OpenWindow(wm, 10, 5, 50, 15, 0, "Haupt", 1);
    TextConsole.CurrentAttribute = 0x1F;
    WriteText("Hauptfenster");
    MoveCursor(4, 3);
    ScreenImage mainScreen = TextConsole.VideoImage;

    OpenWindow(MenuWindows, 20, 8, 30, 12, 51, "", 65535);
    EXPECT_EQ(TextWindow(), (ConsoleWindow{20, 8, 30, 12}));
    WriteText("Menue");
    CloseWindow(MenuWindows, MenuWindows.WindowCount);

    EXPECT_TRUE(TextConsole.VideoImage == mainScreen);
    EXPECT_EQ(TextWindow(), (ConsoleWindow{1, 1, 80, 25}));
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x1F);
    EXPECT_EQ(CursorColumn(), 4);  // the saved position, now within the whole screen
    EXPECT_EQ(CursorRow(), 3);
    WriteText("*");
    EXPECT_EQ(CellChar(4, 3), '*');

    // The main instance's next stack operation gives its top window the console again.
    RaiseWindow(wm, FindWindow(wm, 1));
    EXPECT_EQ(TextWindow(), (ConsoleWindow{10, 5, 50, 15}));
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, CursorHidingIsCountedPerInstance) {
    StartMenuWindows();
    HideCursor(wm);
    HideCursor(MenuWindows);  // keeps the hidden shape as the one in force
    ShowCursor(MenuWindows);
    EXPECT_EQ(TextConsole.CursorStart, 16);
    EXPECT_EQ(wm.HideCount, -1);
}

}  // namespace
