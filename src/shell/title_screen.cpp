// The title box and the closing sequence with its credits window.
#include "shell/title_screen.h"

#include <string_view>

#include "platform/console/console.h"
#include "shell/colour_scheme.h"
#include "windows/window_ids.h"
#include "windows/window_manager.h"

namespace {

// How long each picture of the animations stands: 25 pictures a second.
constexpr int PictureMs = 40;

// Writes a text followed by a line end.
void WriteLine(std::string_view text) {
    WriteText(text);
    WriteLineEnd();
}

}  // namespace

// RunShell calls this directly when a start file is given, so set-up needed without the title box
// has its place here, not in ShowTitle.
void PrepareScreen() {
    ClearWindow();
    HideCursor(MainWindows);
    ApplyColourScheme();
}

void ShowTitle() {
    PrepareScreen();
    OpenWindow(MainWindows, 40, 12, 40, 12, 0x00, "", TitleBoxWindowId);
    PauseScreen(PictureMs);
    // Each step widens the box by three columns and one row on every side: from the single cell
    // 40,12 it grows to columns 22 to 58 and rows 6 to 18.
    for (int step = 0; step < 6; ++step) {
        ResizeWindowBy(MainWindows, FindWindow(MainWindows, TitleBoxWindowId), -3, -1, 3, 1);
        PauseScreen(PictureMs);
    }
    WriteLineEnd();
    WriteLineEnd();
    WriteLine("             Tolwen-Soft");
    WriteLine("             -----------");
    WriteLineEnd();
    WriteLine("        Anna und Bernd Tolwen");
    WriteLine("           Lindenallee 12");
    WriteLine("           D-34567 Wiesenfeld");
    WriteLineEnd();
    WriteLineEnd();
    WriteLine("   > Weiter mit beliebiger Taste <");
    ReadKeyChar();
    CloseWindow(MainWindows, MainWindows.WindowCount);
}

void PlayClosingSequence() {
    RaiseWindow(MainWindows, FindWindow(MainWindows, HeaderWindowId));
    // The Esc hint stands in row 23, where the header comes to rest, so it goes before the slide.
    CloseWindow(MainWindows, FindWindow(MainWindows, ExitHintWindowId));
    PauseScreen(PictureMs);
    for (int step = 0; step < 8; ++step) {
        // The frame is looked up by its id for each step, so no position in the window list is
        // kept across calls. Its columns shrink from 26 to 51 down to 34 to 43.
        ResizeWindowBy(MainWindows, FindWindow(MainWindows, MenuFrameWindowId), 1, 1, -1, -1);
        PauseScreen(PictureMs);
    }
    CloseWindow(MainWindows, FindWindow(MainWindows, MenuFrameWindowId));
    PauseScreen(PictureMs);
    // Takes the header from row 2 to row 23, one row a picture.
    for (int step = 0; step < 21; ++step) {
        MoveWindowBy(MainWindows, FindWindow(MainWindows, HeaderWindowId), 0, 1);
        PauseScreen(PictureMs);
    }
    OpenWindow(MainWindows, 40, 12, 40, 12, 0xE0, "", CreditsWindowId);
    PauseScreen(PictureMs);
    // Seven steps open the credits from one cell to columns 12 to 68 and rows 5 to 19.
    for (int step = 0; step < 7; ++step) {
        ResizeWindowBy(MainWindows, FindWindow(MainWindows, CreditsWindowId), -4, -1, 4, 1);
        PauseScreen(PictureMs);
    }
    WriteLineEnd();
    WriteLine(" Tolwen-Soft bietet Ihnen noch viele andere Pro-");
    // The text is in code page 437, where \x81 is ü. A hex escape takes in all hex digits that
    // follow, so the next letter must not be one.
    WriteLine(" gramme f\x81r Lehrer und Sch\x81ler !");
    WriteLineEnd();
    WriteLineEnd();
    WriteLine(" Fordern Sie unseren kostenlosen Gesamtkatalog auf");
    WriteLine(" Diskette an !");
    WriteLineEnd();
    WriteLine(" Dieses Pr\x84sentationsprogramm wurde mit Hilfe der");
    WriteLine(" PLIX-Fensterroutine von der Disk B-17 programmiert.");
    WriteLineEnd();
    WriteLine(" Tolwen-Soft, Wiesenfeld");
    WriteLineEnd();
    WriteLine("                             Tsch\x81\xE1, viel Spa\xE1 ...!");
    ReadKeyChar();
    // The credits close first, then the header; the count is read anew for each call.
    CloseWindow(MainWindows, MainWindows.WindowCount);
    CloseWindow(MainWindows, MainWindows.WindowCount);
}
