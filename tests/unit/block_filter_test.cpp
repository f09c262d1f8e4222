// The look at a document's blocks in the file before a search decodes them: a block
// that holds a piece with the term is never passed over, whatever the decoding made of
// its bytes (tabs, overstrike, UTF-8 characters, stand-ins and composed marks, code page
// 437 bytes), and the search over looked-at blocks finds what a walk over every piece finds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/files/text_stream.h"
#include "viewer/block_filter.h"
#include "viewer/byte_scan.h"
#include "viewer/line_store.h"
#include "viewer/search.h"
#include "viewer_test_fixture.h"

namespace {

LineRef Walk(const std::vector<std::string>& pieces, LineRef start, const std::string& term) {
    for (std::size_t i = static_cast<std::size_t>(start); i < pieces.size(); ++i)
        if (pieces[i].find(term) != std::string::npos) return static_cast<LineRef>(i);
    return NoLine;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(BlockFilterTest, BytesThatTheDecodingChangesAreNamed) {
    struct Case {
        std::string Bytes;
        const char* Term;
        bool Utf8, Cut, May;
    };
    const std::vector<Case> cases = {
        {"plain text, 0123 <>_|", "a b", true, false, false},
        {std::string("a\x01\x1b[1m\x7f\x0c\0 z", 11), "a b", true, false, false},  // control bytes are their own codes
        {"x\bx", "x", false, false, true},                     // overstrike
        {"Name:\tWert", "e W", false, false, true},            // a tab where the term holds a blank
        {"Name:\tWert", "Wert", true, false, false},           // a tab, the term without a blank
        {"gr\xC3\xBC\xC3\x9F \xC2\xA7", "gr", true, false, false},  // UTF-8 letters and a symbol of code page 437
        {"gr\xC3\xBC", "\x81", true, false, true},             // ... but a term beyond ASCII
        {"don\xE2\x80\x99t", "n't", true, false, true},         // a stand-in that holds a byte of the term: "'"
        {"don\xE2\x80\x99t", "dont", true, false, false},       // ... or none of its bytes
        {"5 \xE2\x82\xAC", "5 EUR", true, false, true},         // "EUR"
        {"5 \xE2\x82\xAC", "Zeile", true, false, false},
        {"x\xE2\x80\x8By", "xy", true, false, true},            // a zero-width space is dropped
        {"a\xCC\x88", "a", true, false, true},                   // a mark that composes
        {"\xE2\x84\xAA", "K", true, false, true},               // the Kelvin sign composes to K
        {"gr\xFF\xC3", "gr", true, false, false},              // malformed bytes are their own codes
        {"gr\xC3", "gr", true, true, true},                     // ... but a character cut off may go on
        {"gr\x81\xE1", "gr", false, false, false},              // code page 437: each byte its own code
    };
    for (const Case& c : cases) {
        // Also at every place of a long stretch, where the vector loops and the tail meet.
        for (std::size_t pad : {0u, 31u, 32u, 63u, 64u, 127u, 200u}) {
            const std::string bytes = std::string(std::size_t{pad}, 'p') + c.Bytes;
            SCOPED_TRACE(c.Bytes + " with " + std::to_string(pad));
            EXPECT_EQ(BytesMayChangeTheTerm(Bytes(bytes), bytes.size(), c.Term, c.Utf8, c.Cut), c.May);
        }
    }
}

class BlockLookTest : public ViewerTest {
protected:
    // DOC.TXT loaded in the given number of stretches, with a checkpoint every so many pieces.
    static void Load(ViewerState& state, std::int64_t every, int stretches) {
        state.X1 = 4;
        state.Y1 = 6;
        state.X2 = 77;
        state.Y2 = 22;
        BindStream(state.Document, "DOC.TXT");
        OpenReadBytes(state.Document);
        PiecesPerCheckpoint = every;
        LoadDocumentInStretches(state, stretches, 64 << 10);
        PiecesPerCheckpoint = 2048;
    }
};

// Seeded documents of lines from alphabets whose bytes the decoding changes in every way
// it can; terms cut from the decoded pieces themselves (so they hit where the file's bytes
// differ) and drawn from the alphabet. Every block that holds a piece with the term is
// looked at as one that may; the search agrees with the walk from random starts.
TEST_F(BlockLookTest, NoBlockHoldingTheTermIsPassedOver) {
    std::mt19937 random(20270102);
    const std::vector<std::string> alphabets = {
        "ab c\t",                                  // tabs become blanks
        "ab_\bA",                                  // overstrike: "_ BS A", "A BS A"
        "Ma\xCC\x88n \xE2\x80\x99s",               // UTF-8: a mark composes, a stand-in
        "a \xC3\xA4\xE2\x82\xAC\xC2\xA0z",         // UTF-8 letters, euro sign, no-break space
        "aK \xC3\xB6\xC3\x9F\xE2\x84\xAA\xE2\x80\x8B",  // letters of code page 437, Kelvin sign, zero-width space
        "ab \xC3\xA4\xC3\xBC\xC2\xA7\xFF",         // only characters of code page 437, a stray byte
        "ab\xE2\x80\x8B\xE2\x80\x9E",               // a zero-width space (dropped), a low quote (",,")
        "\x84\x94 ab\xE1\t",                       // code page 437 bytes
        "ab\r\nc \x1a",                            // line ends inside lines, a Ctrl-Z
        "xyz\x01\x46 ",                            // plain: the look alone decides
    };
    for (const std::string& alphabet : alphabets) {
        // Groups of bytes taken whole, so that a UTF-8 sequence stays one.
        std::vector<std::string> units;
        for (std::size_t i = 0; i < alphabet.size();) {
            std::size_t n = static_cast<unsigned char>(alphabet[i]) >= 0xF0   ? 4
                            : static_cast<unsigned char>(alphabet[i]) >= 0xE0 ? 3
                            : static_cast<unsigned char>(alphabet[i]) >= 0xC0 ? 2
                                                                              : 1;
            units.push_back(alphabet.substr(i, n));
            i += n;
        }
        std::string text;
        while (text.size() < (400u << 10)) {
            const std::size_t length = random() % 120;
            for (std::size_t i = 0; i < length; ++i) text += units[random() % units.size()];
            text += random() % 4 == 0 ? "\n" : "\r\n";
        }
        WriteFile("DOC.TXT", text);
        ViewerState state;
        Load(state, 40, 3);  // many small blocks
        ASSERT_NE(state.Head, NoLine);
        ASSERT_TRUE(state.Pieces.Paged);
        const std::vector<std::string> pieces = StorePieces(state);
        const PieceStore& store = state.Pieces;
        std::vector<std::string> terms;
        for (int i = 0; i < 60; ++i) {
            const std::string& piece = pieces[random() % pieces.size()];
            if (piece.empty()) continue;
            const std::size_t from = random() % piece.size();
            terms.push_back(piece.substr(from, 1 + random() % 12));
        }
        for (int i = 0; i < 20; ++i) {
            std::string term;
            for (std::size_t k = 0, n = 1 + random() % 6; k < n; ++k) term += units[random() % units.size()];
            terms.push_back(term.substr(0, 12));
        }
        for (const std::string& term : terms) {
            SCOPED_TRACE("alphabet \"" + alphabet + "\", term \"" + term + "\"");
            const Probe probe = MakeProbe(term, Bytes(text), std::min<std::size_t>(text.size(), 4096));
            // Each block alone, so that no hit in an earlier block ends the look.
            for (std::size_t b = 1; b < store.Blocks.size(); ++b) {
                const LineRef from = store.Blocks[b].Piece;
                const LineRef to = b + 1 < store.Blocks.size() ? store.Blocks[b + 1].Piece : store.Count;
                bool holds = false;
                for (LineRef p = from; p < to && !holds; ++p) holds = pieces[static_cast<std::size_t>(p)].find(term) != std::string::npos;
                if (!holds) continue;
                EXPECT_EQ(FirstBlockThatMayHold(store, b, 1, term, probe), b) << "block " << b << " of " << store.Blocks.size();
            }
            for (int k = 0; k < 3; ++k) {
                const LineRef start = k == 0 ? 0 : static_cast<LineRef>(random() % pieces.size());
                EXPECT_EQ(FindPiece(state.Pieces, start, term), Walk(pieces, start, term)) << "from " << start;
            }
        }
        ReleaseLineStore(state);
    }
}

// The look at many blocks ends at the first whose bytes hold the term; blocks of plain
// text without it are passed over.
TEST_F(BlockLookTest, TheLookEndsAtTheFirstBlockHoldingTheTerm) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "Zeile " + std::to_string(i) + (i == 2500 ? " Zeichenkette" : "") + "\r\n";
    WriteFile("DOC.TXT", text);
    ViewerState state;
    Load(state, 100, 2);
    const std::size_t blocks = state.Pieces.Blocks.size();
    ASSERT_GT(blocks, 30u);
    const std::string term = "Zeichenkette";
    const Probe probe = MakeProbe(term, Bytes(text), 4096);
    // Line 2500 is piece 2500, in the block that begins at piece 2500 or before.
    std::size_t holding = 0;
    while (holding + 1 < blocks && state.Pieces.Blocks[holding + 1].Piece <= 2500) ++holding;
    EXPECT_EQ(FirstBlockThatMayHold(state.Pieces, 1, blocks - 1, term, probe), holding);
    EXPECT_EQ(FirstBlockThatMayHold(state.Pieces, holding + 1, blocks - holding - 1, term, probe), blocks);
    // "Zeile 9" first stands in line 900 again after the first block.
    EXPECT_EQ(FindPiece(state.Pieces, 100, "Zeile 9"), 900);
    EXPECT_EQ(FindPiece(state.Pieces, 0, term), 2500);
    EXPECT_EQ(FindPiece(state.Pieces, 2501, term), NoLine);
    ReleaseLineStore(state);
}

}  // namespace
