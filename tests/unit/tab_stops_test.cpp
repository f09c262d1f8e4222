// Tabs in a loaded document: each advances to the next multiple of 8 columns with
// blanks, before the line is cut into pieces of 70; other control characters stay.
#include <string>
#include <vector>

#include "platform/files/text_stream.h"
#include "viewer/line_store.h"
#include "viewer/search.h"
#include "viewer_test_fixture.h"

namespace {

class TabStopsTest : public ViewerTest {
protected:
    // The pieces of DOC.TXT by the file loader (in one and in several stretches) and by
    // the line reader; all must agree.
    std::vector<std::string> Pieces(const std::string& bytes) {
        WriteFile("DOC.TXT", bytes);
        std::vector<std::vector<std::string>> results;
        for (int way = 0; way < 3; ++way) {
            ViewerState state;
            state.X1 = 4;
            state.Y1 = 6;
            state.X2 = 77;
            state.Y2 = 22;
            BindStream(state.Document, "DOC.TXT");
            if (way == 0) {
                OpenRead(state.Document);
                LoadDocumentByLines(state);
            } else {
                OpenReadBytes(state.Document);
                LoadDocumentInStretches(state, way == 1 ? 1 : 3, 4096);
            }
            results.push_back(StorePieces(state));
            ReleaseLineStore(state);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(results[2], results[0]);
        return results[0];
    }
};

TEST_F(TabStopsTest, ATabAdvancesToTheNextMultipleOfEightFromEveryColumn) {
    for (int column = 0; column <= 9; ++column) {
        SCOPED_TRACE("tab at column " + std::to_string(column));
        int stop = (column / 8 + 1) * 8;
        std::string before(static_cast<std::size_t>(column), 'a');
        EXPECT_EQ(Pieces(before + "\tb\r\n"), std::vector<std::string>{before + std::string(stop - column, ' ') + "b"});
    }
    // Two tabs in a row, a tab at a stop and at the line's end; a UTF-8 umlaut is one column.
    EXPECT_EQ(Pieces("\t\tx\r\n12345678\ty\r\nz\t\r\n\xC3\xA4\tu\r\n"),
              (std::vector<std::string>{std::string(16, ' ') + "x", "12345678        y", "z       ",
                                        "\x84       u"}));
}

TEST_F(TabStopsTest, TheSeventyColumnCutAndTheKeptCharactersCountTheBlanks) {
    // 66 characters and a tab reach column 72: the cut at 70 falls inside its blanks.
    EXPECT_EQ(Pieces(std::string(66, 'a') + "\txyz\r\n"),
              (std::vector<std::string>{std::string(66, 'a') + "    ", "  xyz"}));
    // A tab at column 69 and one at 70.
    EXPECT_EQ(Pieces(std::string(69, 'b') + "\tc\r\n" + std::string(70, 'd') + "\te\r\n"),
              (std::vector<std::string>{std::string(69, 'b') + " ", "  c", std::string(70, 'd'), "  e"}));
    // Tabs that carry the line past 255 columns: only the first 255 are kept.
    std::vector<std::string> wide = Pieces(std::string(32, '\t') + "weg\r\n");
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide[3], std::string(45, ' '));
}

TEST_F(TabStopsTest, OtherControlCharactersStayAndTheSearchSeesTheBlanks) {
    EXPECT_EQ(Pieces("a\x01\x0B\x0C\x1B" "b\r\n"), std::vector<std::string>{"a\x01\x0B\x0C\x1B" "b"});
    WriteFile("DOC.TXT", "Name:\tWert\r\n");
    ViewerState state;
    state.X1 = 4;
    state.X2 = 77;
    BindStream(state.Document, "DOC.TXT");
    OpenReadBytes(state.Document);
    LoadDocument(state);
    EXPECT_EQ(FindPiece(state.Pieces, state.Head, "Name:   Wert"), state.Head);
    EXPECT_EQ(FindPiece(state.Pieces, state.Head, "\t"), NoLine);
    ReleaseLineStore(state);
}

}  // namespace
