// Loading documents into the line store: cutting, line ends, Ctrl-Z, the title line,
// UTF-8, the release of the store, and the overflow dialog under a memory limit.
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime/memory.h"
#include "address_limit.h"
#include "platform/files/text_stream.h"
#include "viewer/line_store.h"
#include "viewer_test_fixture.h"

namespace {

// Fixture for tests that load a file into a caller-owned ViewerState and look at the stored pieces
// directly, without opening a view. Load leaves the store filled, so a test that checks held
// memory must call ReleaseLineStore itself before it compares.
class LineStoreTest : public ViewerTest {
protected:
    // Loads the file as a view of the standard window would.
    void Load(ViewerState& state, const std::string& name) {
        // The corners must be set before LoadDocument, because the cut width comes from them: X2 -
        // X1 = 73 gives pieces of 70 characters, three fewer than the difference.
        state.X1 = 4;
        state.Y1 = 6;
        state.X2 = 77;
        state.Y2 = 22;
        BindStream(state.Document, name);
        OpenRead(state.Document);
        LoadDocument(state);
    }
};

// One row of the loading table: a label for the failure trace, the raw bytes of the file, and the
// pieces the store must then hold, in order.
struct LoadCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Pieces;
};

// The count must not be negative, since the cast would turn it into a huge size; 0 gives an empty
// string.
std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// 300 characters: a..j repeated, so a lost or shifted character shows.
std::string Long300() {
    std::string s;
    // The period of 10 divides the piece width of 70, so each full piece starts again at 'a'. The
    // last character kept, at index 254, is 'e' (254 % 10 = 4).
    for (int i = 0; i < 300; ++i) s += static_cast<char>('a' + i % 10);
    return s;
}

// The table is built once, on the first call, and the reference stays valid for the rest of the
// run, so callers can loop over it without a copy.
const std::vector<LoadCase>& LoadCases() {
    // Some expectations worked out: 300 characters are first limited to 255, then cut into 70 + 70
    // + 70 + 45. LF followed by CR counts as two line ends, hence the empty piece before "five".
    // The euro sign becomes "EUR", so after 69 characters its "E" fills the piece and "UR" opens
    // the next. After 254 characters only one dot of the ellipsis fits: 254 - 210 = 44, plus the
    // dot. Literals are split after an escape such as \x9F because a following "e" would be read
    // as another hex digit.
    static const std::vector<LoadCase> cases = {
        {"empty file", "", {}},
        {"Ctrl-Z first", "\x1A" "Text\r\n", {}},
        {"70 characters", Repeat('x', 70) + "\r\n", {Repeat('x', 70)}},
        {"71 characters", Repeat('x', 70) + "y\r\n", {Repeat('x', 70), "y"}},
        {"140 characters", Repeat('x', 70) + Repeat('y', 70) + "\r\n", {Repeat('x', 70), Repeat('y', 70)}},
        {"300 characters keep 255",
         Long300() + "\r\nnext\r\n",
         {Long300().substr(0, 70), Long300().substr(70, 70), Long300().substr(140, 70), Long300().substr(210, 45),
          "next"}},
        {"empty lines", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
        {"CR LF, CR and LF alike", "one\r\ntwo\rthree\nfour\n\rfive", {"one", "two", "three", "four", "", "five"}},
        {"text after Ctrl-Z", "one\r\ntwo\x1Athree\r\nfour\r\n", {"one", "two"}},
        {"title marker in the first line", "Titel \xFA Handbuch\r\nText\r\n", {" ", "Text"}},
        {"title marker only counts in the first line", "Text\r\nmit \xFA Punkt\r\n", {"Text", "mit \xFA Punkt"}},
        {"a tab to its stop, control characters kept", "a\tb\x1B[31m  \r\n", {"a       b\x1B[31m  "}},
        {"UTF-8 converted to code page 437", "Gr\xC3\xBC\xC3\x9F" "e \xC3\xA4\r\n", {"Gr\x81\xE1" "e \x84"}},
        {"UTF-8 title marker", "Titel\xC2\xB7Name\r\nText\r\n", {" ", "Text"}},
        // A stand-in's characters count one by one for the cut and the 255 kept.
        {"stand-in across the cut", Repeat('x', 69) + "\xE2\x82\xAC ok\r\n", {Repeat('x', 69) + "E", "UR ok"}},
        {"stand-in cut by the 255 kept", Repeat('x', 254) + "\xE2\x80\xA6\r\n",
         {Repeat('x', 70), Repeat('x', 70), Repeat('x', 70), Repeat('x', 44) + "."}},
    };
    return cases;
}

TEST_F(LineStoreTest, LoadsLinesCutToTheWindowWidth) {
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.Name);
        WriteFile("DOC.TXT", c.Bytes);
        // Taken anew for each case, so a leak is reported under the case that caused it.
        std::int64_t before = HeldMemory();
        ViewerState state;
        Load(state, "DOC.TXT");
        EXPECT_FALSE(state.Abort);
        EXPECT_EQ(state.WrapWidth, 70);
        EXPECT_EQ(StorePieces(state), c.Pieces);
        // A file without lines must leave no head at all, unlike an empty line, which is stored as
        // an empty piece.
        if (c.Pieces.empty()) {
            EXPECT_EQ(state.Head, NoLine);
        }
        ReleaseLineStore(state);
        EXPECT_EQ(state.Document.Mode, StreamMode::Closed);
        EXPECT_EQ(state.Head, NoLine);
        EXPECT_EQ(state.Tail, NoLine);
        // The state is still in scope here, so the memory must have been given back by
        // ReleaseLineStore and not by a destructor.
        EXPECT_EQ(HeldMemory(), before);
    }
}

// Sets its own corners instead of using Load: 73 - 20 = 53 gives 50 characters a piece, so the
// line of 60 is cut into 50 and 10.
TEST_F(LineStoreTest, WrapWidthComesFromTheWindowArguments) {
    WriteFile("DOC.TXT", Repeat('x', 60) + "\r\n");
    ViewerState state;
    state.X1 = 20;
    state.X2 = 73;  // 50 characters a piece
    state.Y1 = 8;
    state.Y2 = 15;
    BindStream(state.Document, "DOC.TXT");
    OpenRead(state.Document);
    LoadDocument(state);
    EXPECT_EQ(StorePieces(state), (std::vector<std::string>{Repeat('x', 50), Repeat('x', 10)}));
    ReleaseLineStore(state);
}

TEST_F(LineStoreTest, ManyLinesSpanSeveralChunksAndAreAllReleased) {
    std::string text;
    // The longest line has 5 digits and 89 dashes, 94 characters. That is below the 255 kept, so
    // no character may be missing from the sum compared below.
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + Repeat('-', i % 90) + "\r\n";
    WriteFile("BIG.TXT", text);
    std::int64_t before = HeldMemory();
    ViewerState state;
    Load(state, "BIG.TXT");
    ASSERT_FALSE(state.Abort);
    std::size_t count = 0, characters = 0;
    for (const std::string& piece : StorePieces(state)) {
        ++count;
        characters += piece.size();
    }
    std::size_t expectedCount = 0, expectedCharacters = 0;
    for (int i = 0; i < 20000; ++i) {
        std::size_t length = std::to_string(i).size() + static_cast<std::size_t>(i % 90);
        // Rounds up to whole pieces: 70 characters give 139 / 70 = 1, 71 give 140 / 70 = 2.
        expectedCount += length == 0 ? 1 : (length + 69) / 70;
        expectedCharacters += length;
    }
    EXPECT_EQ(count, expectedCount);
    EXPECT_EQ(characters, expectedCharacters);
    // 19999 % 90 is 19, so the last line has 24 characters and fits whole into the tail piece.
    EXPECT_EQ(NodeText(FetchPiece(state.Pieces, state.Tail).Node), "19999" + Repeat('-', 19999 % 90));
    // Shows that the counter does notice the store; otherwise the equality after the release would
    // prove nothing.
    EXPECT_GT(HeldMemory(), before);
    ReleaseLineStore(state);
    EXPECT_EQ(HeldMemory(), before);
}

// Looks through every recorded snapshot, row by row, so the text must stand within a single row.
// With no snapshots the answer is false.
bool ScreensShow(const std::string& text) {
    for (const ScreenImage& image : Headless.Snapshots)
        for (int y = 1; y <= ScreenRows; ++y)
            if (ImageRowCodes(image, y).find(text) != std::string::npos) return true;
    return false;
}

// A text that cannot be read again (read line by line) larger than the address space
// left under a lowered limit: the dialog is shown while the space key is awaited, loading
// stops, and nothing stays held. The same file loaded as a file fits: only its index is
// held.
TEST_F(LineStoreTest, OverflowUnderAMemoryLimitShowsTheDialogAndReleasesThePartlyLoadedStore) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    {
        // Written line by line, so that no large freed buffer lingers in the heap.
        std::ofstream out("BIG.TXT", std::ios::binary);
        // Each line is 60 characters, below the width of 70, so lines and pieces correspond one to
        // one and the second half can expect exactly 400000 pieces.
        for (int i = 0; i < 400000; ++i) out << Repeat(static_cast<char>('a' + i % 26), 60) << "\r\n";  // 25 MB
    }
    // The block runs in a child process, so the lowered limit cannot affect later tests. Its
    // verdict comes back through the exit code and the text on stderr, which is why the values are
    // checked and printed there. The 'x' must be read without closing the dialog; only the space
    // does, which leaves no scripted keys.
    EXPECT_EXIT(
        {
            std::int64_t before = HeldMemory();
            ViewerState state;
            state.X1 = 4;
            state.Y1 = 6;
            state.X2 = 77;
            state.Y2 = 22;
            BindStream(state.Document, "BIG.TXT");
            OpenRead(state.Document);
            // The 400000 nodes need far more than the 16 MB left.
            LimitAddressSpace(16L * 1024 * 1024);
            ScriptKeys({'x', KeySpace});
            LoadDocumentByLines(state);
            bool ok = state.Abort && state.Head == NoLine && state.Tail == NoLine && HeldMemory() == before &&
                      state.Document.Mode == StreamMode::Closed && ScreensShow("Datei zu gross!") &&
                      ScreensShow("Overflow-Error") && ScriptRemaining() == 0 &&
                      MainWindows.WindowCount == 0;
            std::fprintf(stderr, "%s: abort %d head %d held %lld/%lld closed %d text %d title %d keys %d windows %d\n",
                         ok ? "overflow handled" : "overflow mishandled", state.Abort, state.Head != NoLine,
                         static_cast<long long>(HeldMemory()), static_cast<long long>(before),
                         state.Document.Mode == StreamMode::Closed, ScreensShow("Datei zu gross!"),
                         ScreensShow("Overflow-Error"), ScriptRemaining(), MainWindows.WindowCount);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "overflow handled");
    EXPECT_EXIT(
        {
            ViewerState state;
            state.X1 = 4;
            state.Y1 = 6;
            state.X2 = 77;
            state.Y2 = 22;
            BindStream(state.Document, "BIG.TXT");
            OpenReadBytes(state.Document);
            LimitAddressSpace(16L * 1024 * 1024);
            LoadDocument(state);
            const std::string last = state.Abort ? "" : std::string(NodeText(FetchPiece(state.Pieces, state.Tail).Node));
            bool ok = !state.Abort && state.Pieces.Count == 400000 && last == Repeat(static_cast<char>('a' + 399999 % 26), 60) &&
                      !ScreensShow("Datei zu gross!");
            std::fprintf(stderr, "%s: abort %d pieces %lld\n", ok ? "file loaded" : "file not loaded", state.Abort,
                         static_cast<long long>(state.Pieces.Count));
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "file loaded");
}

}  // namespace
