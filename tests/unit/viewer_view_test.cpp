// The view: page drawing, the legend, the command keys at the document's start, middle
// and end, the short last page, the bell switch and the end of the loop.
#include <string>
#include <vector>

#include "platform/text/cp437.h"
#include "viewer/view_document.h"
#include "viewer_test_fixture.h"

namespace {

class ViewTest : public ViewerTest {
protected:
    // A fresh program for the next case; the files stay.
    void Restart() {
        ShutDownWindowManager(MainWindows);
        UseHeadlessConsole();
        StartMainWindows();
        ResetViewerSettings();
    }

    // Views DOC.TXT in the standard window with the scripted keys.
    static void View() { ViewDocument("DOC.TXT", false, 4, 6, 77, 22); }
};

TEST_F(ViewTest, FirstViewShowsThePageTitleAndLegendInTheirColours) {
    WriteFile("DOC.TXT", NumberedLines(40));
    ScriptKeys({KeyEsc});
    View();
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    const ScreenImage& shown = Headless.Snapshots[0];
    ExpectPage(shown, 1, 17);
    EXPECT_NE(ImageRowCodes(shown, 5).find("Testdokument"), std::string::npos);
    const std::string legend =
        " ==>           \x18\xC4\x19\xC4Zeilen Home\xC4" "End\xC4PgUp\xC4PgDn\xC4Seiten F\xC4Such P\xC4Print ESC\xC4" "Ende";
    ASSERT_EQ(legend.size(), 75u);
    EXPECT_EQ(ImageRowCodes(shown, 24).substr(2, 75), legend);
    // Key parts black on light grey, the rest bright in the start attribute.
    const std::string keys = std::string("    ") + "KKKKKKKKKK " + "K-" + "K--------" + "KKKK-" + "KKK-" + "KKKK-" +
                             "KKKK--------" + "K------" + "K-------" + "KKK-----";
    ASSERT_EQ(keys.size(), 75u);
    for (int i = 0; i < 75; ++i) {
        SCOPED_TRACE("legend column " + std::to_string(i + 1));
        EXPECT_EQ(shown[CellOffset(3 + i, 24) + 1], keys[i] == 'K' ? 0x70 : (TextConsole.StartAttribute | 0x08));
    }
    EXPECT_EQ(shown[CellOffset(78, 24)], ' ');  // the legend row's 76th column is not written
}

struct KeyCase {
    const char* Position;
    int Lines;                // lines of the document
    std::vector<int> Before;  // keys that reach the position
    int Key;
    int Top, Rows;            // the page afterwards: first line and written rows
    const char* Name;         // key-name field afterwards
    int Bells;
};

const KeyCase KeyCases[] = {
    {"start", 60, {}, KeyDown, 2, 17, "Zeile Down", 0},
    {"start", 60, {}, KeyUp, 1, 17, "Anfang    ", 0},
    {"start", 60, {}, KeyPgDn, 17, 17, "Page Down ", 0},
    {"start", 60, {}, KeyPgUp, 1, 17, "Anfang    ", 0},
    {"start", 60, {}, KeyHome, 1, 17, "          ", 1},
    {"start", 60, {}, KeyEnd, 46, 15, "Ende      ", 0},
    {"start", 60, {}, KeyF1, 1, 17, "          ", 0},
    {"start", 60, {}, 'x', 1, 17, "          ", 0},
    {"start, Alt+F9 folds to Down", 60, {}, ExtendedKey(0x70), 2, 17, "Zeile Down", 0},
    {"start, Alt+F10 folds to PgDn", 60, {}, ExtendedKey(0x71), 17, 17, "Page Down ", 0},
    {"start, Ctrl+F10 folds to Home", 60, {}, ExtendedKey(0x67), 1, 17, "          ", 1},
    {"middle", 60, {KeyPgDn, KeyPgDn}, KeyDown, 34, 17, "Zeile Down", 0},
    {"middle", 60, {KeyPgDn, KeyPgDn}, KeyUp, 32, 17, "Zeile Up  ", 0},
    {"middle, near the end", 60, {KeyPgDn, KeyPgDn}, KeyPgDn, 46, 15, "Page Down ", 0},
    {"middle", 60, {KeyPgDn, KeyPgDn}, KeyPgUp, 17, 17, "Page Up   ", 0},
    {"middle", 60, {KeyPgDn, KeyPgDn}, KeyHome, 1, 17, "Anfang    ", 0},
    {"middle", 60, {KeyPgDn, KeyPgDn}, KeyEnd, 46, 15, "Ende      ", 0},
    {"middle, Alt+F1 folds to Up", 60, {KeyPgDn, KeyPgDn}, ExtendedKey(0x68), 32, 17, "Zeile Up  ", 0},
    {"middle, Alt+F2 folds to PgUp", 60, {KeyPgDn, KeyPgDn}, ExtendedKey(0x69), 17, 17, "Page Up   ", 0},
    {"middle, Alt+F8 folds to End", 60, {KeyPgDn, KeyPgDn}, ExtendedKey(0x6F), 46, 15, "Ende      ", 0},
    {"end", 60, {KeyEnd}, KeyDown, 46, 15, "Ende      ", 0},
    {"end", 60, {KeyEnd}, KeyPgDn, 46, 15, "Ende      ", 0},
    {"end", 60, {KeyEnd}, KeyEnd, 46, 15, "Ende      ", 1},
    {"end", 60, {KeyEnd}, KeyUp, 45, 16, "Zeile Up  ", 0},
    {"end", 60, {KeyEnd}, KeyPgUp, 30, 17, "Page Up   ", 0},
    {"end", 60, {KeyEnd}, KeyHome, 1, 17, "Anfang    ", 0},
    {"fits the window", 5, {}, KeyDown, 1, 5, "Ende      ", 0},
    {"fits the window", 5, {}, KeyPgDn, 1, 5, "Ende      ", 0},
    {"fits the window", 5, {}, KeyUp, 1, 5, "Anfang    ", 0},
    {"fits the window", 5, {}, KeyPgUp, 1, 5, "Anfang    ", 0},
    {"fits the window", 5, {}, KeyHome, 1, 5, "          ", 1},
    {"fits the window", 5, {}, KeyEnd, 1, 5, "          ", 1},
};

TEST_F(ViewTest, EachKeyAtTheStartMiddleAndEnd) {
    for (const KeyCase& c : KeyCases) {
        SCOPED_TRACE(std::string(c.Position) + ", key " + std::to_string(c.Key));
        Restart();
        WriteFile("DOC.TXT", NumberedLines(c.Lines));
        for (int key : c.Before) ScriptKeys({key});
        ScriptKeys({c.Key, KeyEsc});
        View();
        ASSERT_EQ(Headless.Snapshots.size(), c.Before.size() + 2);
        const ScreenImage& after = Headless.Snapshots.back();
        ExpectPage(after, c.Top, c.Rows);
        EXPECT_EQ(KeyNameField(after), c.Name);
        EXPECT_EQ(Headless.BellCount, c.Bells);
        EXPECT_EQ(Headless.ExhaustedReads, 0);
    }
}

// After End the last page is short; Up fills it row by row before the last line leaves
// it, and Down never writes a line a second time.
TEST_F(ViewTest, ShortLastPageScrollsWithoutShowingALineTwice) {
    WriteFile("DOC.TXT", NumberedLines(60));
    ScriptKeys({KeyEnd, KeyUp, KeyDown, KeyUp, KeyUp, KeyDown, KeyDown, KeyUp, KeyEsc});
    View();
    ASSERT_EQ(Headless.Snapshots.size(), 9u);
    struct Step {
        int Top, Rows;
        const char* Name;
    };
    const Step steps[] = {{46, 15, "Ende      "}, {45, 16, "Zeile Up  "}, {45, 16, "Ende      "},
                          {44, 17, "Zeile Up  "}, {43, 17, "Zeile Up  "}, {44, 17, "Zeile Down"},
                          {44, 17, "Ende      "}, {43, 17, "Zeile Up  "}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("after key " + std::to_string(i + 1));
        ExpectPage(Headless.Snapshots[i + 1], steps[i].Top, steps[i].Rows);
        EXPECT_EQ(KeyNameField(Headless.Snapshots[i + 1]), steps[i].Name);
    }
}

TEST_F(ViewTest, ControlBytesOfADocumentAreShownAsGlyphs) {
    // BEL, BS and ESC in a document neither ring nor move the cursor, also when a line
    // scrolls in.
    std::string text = NumberedLines(16) + "a\x07" "b\x08" "c\x1b" "d\r\n";
    WriteFile("DOC.TXT", std::string("x\x07y\x08z\r\n") + text);
    ScriptKeys({KeyDown, KeyEsc});
    View();
    EXPECT_EQ(Headless.BellCount, 0);
    ASSERT_EQ(Headless.Snapshots.size(), 2u);
    EXPECT_EQ(PageRow(Headless.Snapshots[0], 1), std::string("x\x07y\x08z"));
    EXPECT_EQ(PageRow(Headless.Snapshots[1], 17), std::string("a\x07" "b\x08" "c\x1b" "d"));
}

// A man page's overstrike: the words alone, the bold ones in the bright form of the
// window's colour (high intensity, or bright white where the colour is bright already),
// also on a line that scrolls in; the underlined ones in the window's colour.
TEST_F(ViewTest, BoldOverstrikeShowsBrightAndUnderlinedPlain) {
    WriteFile("DOC.TXT", "N\bNA\bAM\bME\bE _\bf_\bi_\bl_\be\r\n" + NumberedLines(16) + "x\bxy\r\n");
    for (std::uint8_t interior : {std::uint8_t{0x07}, std::uint8_t{0x1E}}) {
        SCOPED_TRACE(static_cast<int>(interior));
        MainWindows.InteriorColour = interior;
        Headless.Snapshots.clear();
        ScriptKeys({KeyDown, KeyEsc});
        View();
        ASSERT_EQ(Headless.Snapshots.size(), 2u);
        const ScreenImage& first = Headless.Snapshots[0];
        EXPECT_EQ(PageRow(first, 1), "NAME file");
        const std::uint8_t bright = interior == 0x07 ? 0x0F : 0x1F;
        for (int x = 5; x <= 8; ++x) EXPECT_EQ(first[CellOffset(x, 6) + 1], bright) << x;
        for (int x = 9; x <= 13; ++x) EXPECT_EQ(first[CellOffset(x, 6) + 1], interior) << x;
        const ScreenImage& scrolled = Headless.Snapshots[1];
        EXPECT_EQ(PageRow(scrolled, 17), "xy");
        EXPECT_EQ(scrolled[CellOffset(5, 22) + 1], bright);
        EXPECT_EQ(scrolled[CellOffset(6, 22) + 1], interior);
    }
}

TEST_F(ViewTest, AUtf8DocumentShowsThePcSymbolsAsThoseGlyphs) {
    // "§ ¶ • ↑ ♥ ☺ ⌂ „ä“" in UTF-8: code page 437 has all but the quotes, seven of them
    // below 80h; the quotes show as their stand-ins.
    WriteFile("DOC.TXT", "\xC2\xA7 \xC2\xB6 \xE2\x80\xA2 \xE2\x86\x91 \xE2\x99\xA5 \xE2\x98\xBA \xE2\x8C\x82 "
                         "\xE2\x80\x9E\xC3\xA4\xE2\x80\x9C\r\n");
    ScriptKeys({KeyEsc});
    View();
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    EXPECT_EQ(PageRow(Headless.Snapshots[0], 1), "\x15 \x14 \x07 \x18 \x03 \x01 \x7F ,,\x84\"");
    EXPECT_EQ(Cp437ToUtf8(PageRow(Headless.Snapshots[0], 1)), "\u00A7 \u00B6 \u2022 \u2191 \u2665 \u263A \u2302 ,,\u00E4\"");
    EXPECT_EQ(Headless.BellCount, 0);
}

TEST_F(ViewTest, F2TogglesTheBellAndASilentRefusalIsNamed) {
    WriteFile("DOC.TXT", NumberedLines(40));
    ScriptKeys({KeyF2, KeyHome, KeyF2, KeyHome, KeyEsc});
    View();
    ASSERT_EQ(Headless.Snapshots.size(), 5u);
    EXPECT_EQ(KeyNameField(Headless.Snapshots[1]), " beep off ");
    EXPECT_EQ(KeyNameField(Headless.Snapshots[2]), "- beep ! -");
    EXPECT_EQ(KeyNameField(Headless.Snapshots[3]), " beep on  ");
    EXPECT_EQ(KeyNameField(Headless.Snapshots[4]), " beep on  ");
    EXPECT_EQ(Headless.BellCount, 1);  // only the second Home rings
    EXPECT_TRUE(BeepOn);
}

TEST_F(ViewTest, EmptyDocumentBeepsAndRefusesEveryMovement) {
    WriteFile("DOC.TXT", "\x1A");
    ScriptKeys({KeyDown, KeyUp, KeyHome, KeyEnd, KeyPgDn, KeyPgUp, KeyEsc});
    View();
    ASSERT_EQ(Headless.Snapshots.size(), 7u);
    ExpectPage(Headless.Snapshots[0], 1, 0);
    EXPECT_EQ(Headless.BellCount, 3);  // the first page, Home and End
    EXPECT_EQ(KeyNameField(Headless.Snapshots[1]), "Ende      ");
    EXPECT_EQ(KeyNameField(Headless.Snapshots[2]), "Anfang    ");
    EXPECT_EQ(KeyNameField(Headless.Snapshots[6]), "Anfang    ");
}

TEST_F(ViewTest, TheLoopEndsOnAnyCode27AndCtrlCIsOnlyAKey) {
    WriteFile("DOC.TXT", NumberedLines(40));
    // With the break check off, Ctrl-C arrives as the code 3 and does nothing.
    ScriptKeys({ScriptBreak, KeyDown, ExtendedKey(0x1B)});
    View();
    EXPECT_EQ(ScriptRemaining(), 0);
    EXPECT_EQ(Headless.ExhaustedReads, 0);
    EXPECT_EQ(KeyName.View(), "Zeile Down");
    EXPECT_TRUE(TextConsole.ConsoleBreakCheck);
}

TEST_F(ViewTest, KeyNameLastsFromOneViewToTheNext) {
    WriteFile("DOC.TXT", NumberedLines(40));
    ScriptKeys({KeyEnd, KeyEsc});
    View();
    Headless.Snapshots.clear();
    ScriptKeys({KeyEsc});
    View();
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    EXPECT_EQ(KeyNameField(Headless.Snapshots[0]), "Ende      ");
    ExpectPage(Headless.Snapshots[0], 1, 17);
}

}  // namespace
