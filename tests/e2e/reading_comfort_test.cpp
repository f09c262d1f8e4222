// What a Linux reader reaches for first, in a real terminal: a file named on the
// command line shown at once, typographic UTF-8 characters as their stand-ins, Ctrl-L
// after foreign output, and F3 to search again.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

// The menu's bar (green on black) stands on the entry whose item begins at column 27
// of the given row; the other entries are yellow on black.
bool BarOnRow(const std::vector<PaneRow>& cells, int row) { return AttributeOf(CellAt(cells, 27, row)) == 0x02; }

class ReadingComfort : public E2eTest {};

// tolwen FILE with a menu document: its view at once, titled as in the menu, no title
// box; Esc leads to the menu with its entry under the bar, and the run goes on as usual.
TEST_F(ReadingComfort, AMenuDocumentNamedIsShownAtOnceAndEscLeadsToItsEntry) {
    SessionOptions options;
    options.Arguments = "disk/zweites.txt";
    Dir = MakeFixture({});
    std::filesystem::create_directory(Dir + "/disk");
    std::ofstream(Dir + "/disk/erstes.txt", std::ios::binary) << "Erster Text\r\n";
    std::ofstream(Dir + "/disk/zweites.txt", std::ios::binary) << "Zweiter Text\r\nNoch eine Zeile\r\n";
    Session = StartSession(Dir, options);
    ASSERT_TRUE(WaitForText(Session, "Noch eine Zeile")) << CapturePane(Session);
    std::string view = CapturePane(Session);
    EXPECT_EQ(view.find("Weiter mit beliebiger Taste"), std::string::npos) << view;
    EXPECT_NE(view.find("\u2500ZWEITES \u2500"), std::string::npos) << view;  // the entry's title, centred
    EXPECT_NE(view.find("==>"), std::string::npos) << view;
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
    // Two entries with spacing 2: rows 7 and 9.
    ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return BarOnRow(cells, 9) && !BarOnRow(cells, 7); }))
        << CapturePane(Session);
    SendKeys(Session, {"Up", "Enter"});
    ASSERT_TRUE(WaitForText(Session, "Erster Text")) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return BarOnRow(cells, 7); })) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// A file that is none of the menu's documents (another extension, or an eleventh
// document) is shown titled with its name; a UTF-8 text shows its quotes, dash,
// ellipsis and euro sign as their stand-ins. Esc leads to the menu all the same.
TEST_F(ReadingComfort, AnotherFileIsShownTitledWithItsNameAndStandInsForTypography) {
    struct Case {
        const char* Name;
        const char* Argument;
        FixtureFiles Files;
        const char* Shown;
        const char* Title;
    };
    FixtureFiles eleven;
    for (char c = 'a'; c <= 'k'; ++c) eleven.push_back({std::string(1, c) + ".txt", std::string("Text ") + c + "\r\n"});
    const Case cases[] = {
        {"UTF-8 notes", "'Notizen \xE2\x80\x93 Juni.md'",
         {{"a.txt", "A\r\n"},
          {"Notizen \xE2\x80\x93 Juni.md", "\xE2\x80\x9EZitat\xE2\x80\x9C \xE2\x80\x93 Ende \xE2\x80\xA6 5 \xE2\x82\xAC f\xC3\xBCr\n"}},
         ",,Zitat\" - Ende ... 5 EUR f\u00FCr", "\u2500Notizen - Juni.md\u2500"},
        {"the eleventh document", "k.txt", eleven, "Text k", "\u2500k.txt\u2500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SessionOptions options;
        options.Arguments = c.Argument;
        Start(c.Files, {}, options);
        ASSERT_TRUE(WaitForText(Session, c.Shown)) << CapturePane(Session);
        EXPECT_NE(CapturePane(Session).find(c.Title), std::string::npos) << CapturePane(Session);
        SendKeys(Session, {"Escape"});
        ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
        EXPECT_TRUE(WaitForCells(Session, [](const auto& cells) { return BarOnRow(cells, 7); })) << CapturePane(Session);
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
        TearDown();
    }
}

// Output of another program written to the terminal covers the picture until Ctrl-L
// draws it anew, in the menu and in a view.
TEST_F(ReadingComfort, CtrlLDrawsThePictureAgainAfterForeignOutput) {
    Start({{"notes.txt", "Kurz\r\n"}});
    PassTitle();
    const std::string tty = PaneFormat(Session, "#{pane_tty}");
    ASSERT_FALSE(tty.empty());
    for (const char* where : {"menu", "view"}) {
        SCOPED_TRACE(where);
        if (std::string(where) == "view") {
            SendKeys(Session, {"Enter"});
            ASSERT_TRUE(WaitForText(Session, "==>")) << CapturePane(Session);
        }
        const std::string before = CapturePane(Session);
        RunCommand("printf '\\033[H\\033[2JBroadcast message from root\\r\\n' > " + ShellQuote(tty));
        ASSERT_TRUE(WaitForText(Session, "Broadcast message")) << CapturePane(Session);
        SendKeys(Session, {"C-l"});
        EXPECT_TRUE(WaitForPane(Session, [&](const std::string& pane) { return pane == before; }))
            << CapturePane(Session);
    }
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// F finds the first line with the term from the top line on; F3 the next one after the
// top line; past the last, "nicht gef!" and the page stays.
TEST_F(ReadingComfort, F3FindsTheTermAgainBelowTheTopLine) {
    std::string text;
    for (int i = 1; i <= 40; ++i) {
        text += "Zeile " + std::to_string(i);
        if (i == 3 || i == 30) text += " mit dem Kompass";
        text += "\r\n";
    }
    Start({{"doc.txt", text}});
    PassTitle();
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "==>")) << CapturePane(Session);
    SendText(Session, "F");
    ASSERT_TRUE(WaitForText(Session, "Finde:")) << CapturePane(Session);
    SendText(Session, "Kompass");
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "gefunden !")) << CapturePane(Session);
    // The top row of the document window (row 6) holds the hit.
    auto topRow = [this] { return CellsText(CaptureCells(Session), 6, 5, 28); };
    EXPECT_EQ(topRow(), "Zeile 3 mit dem Kompass ");
    SendKeys(Session, {"F3"});
    EXPECT_TRUE(WaitForCells(Session, [](const auto& cells) {
        return CellsText(cells, 6, 5, 28) == "Zeile 30 mit dem Kompass";
    })) << CapturePane(Session);
    SendKeys(Session, {"F3"});
    ASSERT_TRUE(WaitForText(Session, "nicht gef!")) << CapturePane(Session);
    EXPECT_EQ(topRow(), "Zeile 30 mit dem Kompass");
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

}  // namespace
