// A document file that changes while it is shown: appended to, truncated, rewritten in
// place or replaced by rename, each at its top, middle and end. The pieces are read again
// from the open file, so each piece shown must be what was read, what the file holds now
// (a whole line of it), or an empty stand-in where the file no longer reaches; never
// bytes of another file, never a crash. The search and a print run over it end soundly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/files/text_stream.h"
#include "platform/runtime/host_errors.h"
#include "platform/runtime/memory.h"
#include "viewer/line_store.h"
#include "viewer/piece_store.h"
#include "viewer/search.h"
#include "viewer_test_fixture.h"

namespace {

enum class Change { Appended, Truncated, Rewritten, Renamed };
enum class Place { Top, Middle, End };

// 3000 lines of different lengths, some longer than a piece.
std::string Original() {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "Zeile " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 7 % 150), 'o') + "\r\n";
    return text;
}

// Other bytes of the same length: other lines, their ends elsewhere.
std::string Other(std::size_t length) {
    std::string text;
    for (int i = 0; text.size() < length; ++i) text += "NEU " + std::string(static_cast<std::size_t>(i * 13 % 97), 'n') + "\n";
    text.resize(length);
    return text;
}

std::string Apply(const std::string& before, Change change, Place place) {
    std::size_t at = place == Place::Top ? 0 : place == Place::Middle ? before.size() / 2 : before.size() - 37;
    if (change == Change::Appended && place == Place::End) at = before.size();
    switch (change) {
    case Change::Appended:
        return before.substr(0, at) + Other(5000) + before.substr(at);
    case Change::Truncated:
        return before.substr(0, at);
    case Change::Rewritten:
    case Change::Renamed:
        return before.substr(0, at) + Other(std::min<std::size_t>(4000, before.size() - at)) +
               before.substr(std::min(before.size(), at + 4000));
    }
    return before;
}

// Writes after into the file as the change does it: in place through the open file's
// own inode (appended, truncated, rewritten), or as a new file renamed over it.
void Write(Change change, const std::string& after) {
    if (change == Change::Renamed) {
        FixtureDir::Write("DOC.NEW", after);
        ASSERT_EQ(std::rename("DOC.NEW", "DOC.TXT"), 0);
        return;
    }
    std::fstream file("DOC.TXT", std::ios::in | std::ios::out | std::ios::binary);
    file.write(after.data(), static_cast<std::streamsize>(after.size()));
    file.close();
    if (change == Change::Truncated) {
        ASSERT_EQ(truncate("DOC.TXT", static_cast<off_t>(after.size())), 0);
    }
}

class ChangingFileTest : public ViewerTest {
protected:
    static void Open(ViewerState& state) {
        state.X1 = 4;
        state.Y1 = 6;
        state.X2 = 77;
        state.Y2 = 22;
        BindStream(state.Document, "DOC.TXT");
        OpenReadBytes(state.Document);
        LoadDocument(state);
    }

    // The pieces the loader gives a file of these bytes.
    static std::vector<std::string> PiecesOf(const std::string& bytes) {
        FixtureDir::Write("REF.TXT", bytes);
        ViewerState state;
        state.X1 = 4;
        state.Y1 = 6;
        state.X2 = 77;
        state.Y2 = 22;
        BindStream(state.Document, "REF.TXT");
        OpenReadBytes(state.Document);
        LoadDocument(state);
        std::vector<std::string> pieces = StorePieces(state);
        ReleaseLineStore(state);
        return pieces;
    }
};

TEST_F(ChangingFileTest, EachPieceIsWhatWasReadWhatIsThereNowOrEmpty) {
    const std::string before = Original();
    const std::vector<std::string> original = PiecesOf(before);
    const std::int64_t kept = PiecesPerCheckpoint;
    PiecesPerCheckpoint = 100;  // many blocks, most of them read again after the change
    for (Change change : {Change::Appended, Change::Truncated, Change::Rewritten, Change::Renamed})
        for (Place place : {Place::Top, Place::Middle, Place::End}) {
            SCOPED_TRACE("change " + std::to_string(static_cast<int>(change)) + ", place " +
                         std::to_string(static_cast<int>(place)));
            const std::string after = Apply(before, change, place);
            const std::vector<std::string> now = PiecesOf(after);
            const std::set<std::string> nowPieces(now.begin(), now.end());
            WriteFile("DOC.TXT", before);
            std::int64_t held = HeldMemory();
            ViewerState state;
            Open(state);
            ASSERT_FALSE(state.Abort);
            ASSERT_EQ(state.Pieces.Count, static_cast<std::int64_t>(original.size()));
            // The first page and the last one are shown before the change.
            for (LineRef line : {LineRef{0}, LineRef{1}, state.Tail}) FetchPiece(state.Pieces, line);
            Write(change, after);
            std::size_t same = 0, changed = 0;
            for (LineRef line = 0; line <= state.Tail; ++line) {
                const std::string piece(NodeText(FetchPiece(state.Pieces, line).Node));
                const std::string& was = original[static_cast<std::size_t>(line)];
                if (piece == was) {
                    ++same;
                } else {
                    ++changed;
                    EXPECT_TRUE(piece.empty() || nowPieces.count(piece) == 1)
                        << "piece " << line << " \"" << piece << "\" is neither what was read nor what is there";
                }
            }
            // A file replaced by rename is still the one opened: nothing of it changes. So
            // is one appended to at its end: nothing beyond the size read is shown. A change
            // in the middle, where no block was read before, is shown.
            if (change == Change::Renamed || (change == Change::Appended && place == Place::End)) {
                EXPECT_EQ(changed, 0u);
            } else if (place == Place::Middle) {
                EXPECT_GT(changed, 0u) << "the change is not shown";
            }
            // The search and a walk back over it end soundly.
            const LineRef found = FindPiece(state.Pieces, 0, "NEU");
            EXPECT_TRUE(found == NoLine || (found >= 0 && found <= state.Tail));
            if (change == Change::Renamed) {
                EXPECT_EQ(found, NoLine);
            }
            for (LineRef line = state.Tail; line >= 0; line -= 97) FetchPiece(state.Pieces, line);
            ReleaseLineStore(state);
            EXPECT_EQ(HeldMemory(), held);
            EXPECT_GT(same, 0u);
        }
    PiecesPerCheckpoint = kept;
}

// A read error while pieces are read again ends the program with the error's number, as
// one while loading does: here a folder put on the open file's descriptor, for a piece
// fetched, and for a search, whose look at the blocks after the first reads the file.
TEST_F(ChangingFileTest, AReadErrorWhileReadingAgainEndsWithItsNumber) {
    WriteFile("DOC.TXT", Original());
    for (bool search : {false, true}) {
        SCOPED_TRACE(search ? "search" : "fetch");
        EXPECT_EXIT(
            {
                const std::int64_t kept = PiecesPerCheckpoint;
                PiecesPerCheckpoint = 100;
                ViewerState state;
                Open(state);
                PiecesPerCheckpoint = kept;
                FetchPiece(state.Pieces, 0);  // the first block is held
                // A folder put on the document's descriptor: a read of it fails with EISDIR.
                dup2(open(".", O_RDONLY | O_DIRECTORY), state.Document.Fd);
                if (search) FindPiece(state.Pieces, 0, "nirgends");
                else FetchPiece(state.Pieces, state.Tail);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(DosErrorOf(EISDIR, HostOperation::Read)), "Runtime error");
    }
}

}  // namespace
