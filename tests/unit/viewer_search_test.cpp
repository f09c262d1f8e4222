// The search: the input in the legend row and the search from the top line on.
#include <string>
#include <vector>

#include "viewer/search.h"
#include "viewer/view_document.h"
#include "viewer_test_fixture.h"

namespace {

class SearchTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        // Lines "Zeile 01" to "Zeile 60" with a few words to find.
        std::string text = NumberedLines(60);
        text += "Ende mit Umlaut \x81 und ~Tilde\r\n";  // line 61
        WriteFile("DOC.TXT", text);
    }

    // Views DOC.TXT with the keys, then Esc.
    void View(std::initializer_list<int> keys) {
        ScriptKeys(keys);
        ScriptKeys({KeyEsc});
        ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
        EXPECT_EQ(Headless.ExhaustedReads, 0);
    }

    // The page shown when Esc was read.
    const ScreenImage& Last() { return Headless.Snapshots.back(); }
};

TEST_F(SearchTest, FoundLineBecomesTheTopLineAndSearchingAgainKeepsIt) {
    ScriptKeys({'F'});
    ScriptText("Zeile 05");
    ScriptKeys({KeyEnter, 'f'});
    ScriptText("Zeile 05");
    View({KeyEnter});
    ExpectPage(Last(), 5, 17);
    EXPECT_EQ(KeyNameField(Last()), "gefunden !");
    // The hit was already visible at the first search; the second search starts on it.
    ExpectPage(Headless.Snapshots[Headless.Snapshots.size() - 2 - 9], 5, 17);
    EXPECT_EQ(SearchTerm.View(), "Zeile 05");
    EXPECT_FALSE(SearchMode);
}

TEST_F(SearchTest, LinesAboveTheTopLineAreNotSearched) {
    ScriptKeys({KeyPgDn, 'F'});
    ScriptText("Zeile 03");
    View({KeyEnter});
    ExpectPage(Last(), 17, 17);
    EXPECT_EQ(KeyNameField(Last()), "nicht gef!");
}

TEST_F(SearchTest, TheLastLineIsFoundAndMatchingIsExact) {
    ScriptKeys({'F'});
    ScriptText("zeile 10");  // case counts
    ScriptKeys({KeyEnter, 'F'});
    ScriptText("mit Umlaut");
    View({KeyEnter});
    EXPECT_EQ(PageRow(Last(), 1), "Ende mit Umlaut \x81 und ~Tilde");
    EXPECT_EQ(PageRow(Last(), 2), "");
    EXPECT_EQ(KeyNameField(Last()), "gefunden !");
    EXPECT_EQ(KeyNameField(Headless.Snapshots[10]), "nicht gef!");
}

TEST_F(SearchTest, InputTakesTwelvePrintableCharactersAndIgnoresTheRest) {
    // "~", an umlaut, a control character and an extended key are ignored; the 13th
    // character is dropped.
    ScriptKeys({'F', KeyBackspace, '~', 0x81, 1, KeyDown});
    ScriptText("Zeile 0X");
    ScriptKeys({KeyBackspace});
    ScriptText("12345");
    ScriptKeys({'6', KeyEnter});
    View({});
    EXPECT_EQ(SearchTerm.View(), "Zeile 012345");
    const ScreenImage& typing = Headless.Snapshots[Headless.Snapshots.size() - 2];  // before Enter
    EXPECT_EQ(ImageRowCodes(typing, 24).substr(2, 25), " Finde:Zeile 012345      ");
    // The prompt is bright, the term in the start attribute.
    for (int x = 3; x <= 27; ++x) {
        bool term = x >= 10 && x <= 21;
        EXPECT_EQ(typing[CellOffset(x, 24) + 1], term ? TextConsole.StartAttribute : TextConsole.StartAttribute | 0x08)
            << "column " << x;
    }
    // The old legend stays visible behind the prompt.
    EXPECT_EQ(ImageRowCodes(typing, 24).substr(28, 4), "Home");
    // After Backspace the erased character is blanked.
    const ScreenImage& erased = Headless.Snapshots[Headless.Snapshots.size() - 8];
    EXPECT_EQ(ImageRowCodes(erased, 24).substr(9, 9), "Zeile 0  ");
    EXPECT_EQ(KeyNameField(Last()), "nicht gef!");
}

TEST_F(SearchTest, EscOrAnEmptyTermSearchesNothing) {
    ScriptKeys({KeyDown, 'F'});
    ScriptText("Zeile 30");
    ScriptKeys({KeyEsc, 'F', KeyEnter});
    View({});
    ExpectPage(Last(), 2, 17);
    EXPECT_EQ(KeyNameField(Last()), "Zeile Down");
    EXPECT_EQ(SearchTerm.View(), "");
    EXPECT_EQ(ImageRowCodes(Last(), 24).substr(2, 4), " ==>");
}

TEST_F(SearchTest, EmptyStoreBeepsAndFindsNothing) {
    WriteFile("DOC.TXT", "");
    ScriptKeys({'F', 'a', KeyEnter});
    View({});
    EXPECT_EQ(Headless.BellCount, 2);  // the first page and the search
    EXPECT_EQ(KeyNameField(Last()), "nicht gef!");
    EXPECT_EQ(FindLine(nullptr, "a"), nullptr);
}


// F3 looks for the last term from the line after the top line: each press finds the
// next line holding it, with F's messages; past the last hit nothing is found and the
// page stays.
TEST_F(SearchTest, F3FindsTheNextLineWithTheLastTerm) {
    ScriptKeys({'F'});
    ScriptText("Zeile 5");
    ScriptKeys({KeyEnter, KeyF3});
    View({KeyF3});
    EXPECT_EQ(PageRow(Headless.Snapshots[Headless.Snapshots.size() - 3], 1), "Zeile 50");
    EXPECT_EQ(PageRow(Headless.Snapshots[Headless.Snapshots.size() - 2], 1), "Zeile 51");
    EXPECT_EQ(PageRow(Last(), 1), "Zeile 52");
    EXPECT_EQ(KeyNameField(Last()), "gefunden !");

    ResetViewerSettings();
    Headless.Snapshots.clear();
    ScriptKeys({'F'});
    ScriptText("Umlaut");
    ScriptKeys({KeyEnter, KeyF3});
    View({});
    EXPECT_EQ(PageRow(Last(), 1), "Ende mit Umlaut \x81 und ~Tilde");
    EXPECT_EQ(KeyNameField(Last()), "nicht gef!");
    EXPECT_EQ(Headless.BellCount, 0);
}

// Before any search F3 is F: it reads a term. A term typed but not searched for (Esc)
// is not the last term.
TEST_F(SearchTest, F3BeforeAnySearchReadsATermLikeF) {
    ScriptKeys({'F'});
    ScriptText("Zeile 40");
    ScriptKeys({KeyEsc, KeyF3});
    ScriptText("Zeile 30");
    ScriptKeys({KeyEnter, KeyF3});
    View({});
    EXPECT_EQ(LastSearchTerm.View(), "Zeile 30");
    ExpectPage(Headless.Snapshots[Headless.Snapshots.size() - 2], 30, 17);
    EXPECT_EQ(KeyNameField(Last()), "nicht gef!");  // "Zeile 30" is there once
}

TEST_F(SearchTest, TermCutByTheLineWidthIsNotFound) {
    WriteFile("DOC.TXT", std::string(68, '.') + "abcd\r\n");  // "ab" ends the first piece
    ScriptKeys({'F'});
    ScriptText("abcd");
    ScriptKeys({KeyEnter, 'F'});
    ScriptText("cd");
    View({KeyEnter});
    EXPECT_EQ(KeyNameField(Headless.Snapshots[6]), "nicht gef!");
    EXPECT_EQ(KeyNameField(Last()), "gefunden !");
    EXPECT_EQ(PageRow(Last(), 1), "cd");
}

}  // namespace
