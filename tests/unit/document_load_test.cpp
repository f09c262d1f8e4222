// The loader's stretches and read blocks: whatever the number of stretches and the
// size of the read buffer, the store holds exactly the pieces of one pass over the
// file with a large buffer, and the encoding is decided alike; and the pictures of
// decomposed letters, stray bytes, code page 437 texts, overstrike and glyphs.
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/files/text_stream.h"
#include "viewer/line_store.h"
#include "viewer/node_arena.h"
#include "viewer/search.h"
#include "address_limit.h"
#include "viewer_test_fixture.h"

namespace {

// Bytes this process has read from files so far.
long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

constexpr std::size_t SmallBuffer = 1100;  // just room for a line's kept characters in UTF-8

class DocumentLoadTest : public ViewerTest {
protected:
    static void Window(ViewerState& state) {
        state.X1 = 4;
        state.Y1 = 6;
        state.X2 = 77;
        state.Y2 = 22;
    }

    // The pieces of the file read line by line through the text stream (which agrees
    // with the loader on texts without stray bytes, overstrike or decomposed letters).
    static std::vector<std::string> ByLines(const std::string& name) {
        ViewerState state;
        Window(state);
        BindStream(state.Document, name);
        OpenRead(state.Document);
        LoadDocumentByLines(state);
        std::vector<std::string> pieces = StorePieces(state);
        ReleaseLineStore(state);
        return pieces;
    }

    // The pieces of the file read in one pass through a buffer that holds it whole.
    static std::vector<std::string> OnePass(const std::string& name) { return InStretches(name, 1, 16 << 20); }

    // The pieces of the file loaded in stretches through buffers of the given size, with
    // a checkpoint every `every` pieces, each piece read again from the file by number
    // (forward, then backward, so the blocks are read again in both directions).
    // Bytes read by the load and by the reading again: into loadRead and fetchRead, when given.
    static std::vector<std::string> InStretches(const std::string& name, int stretches, std::size_t buffer,
                                                std::int64_t every = 2048, long* loadRead = nullptr,
                                                long* fetchRead = nullptr) {
        std::int64_t before = HeldMemory();
        const std::int64_t kept = PiecesPerCheckpoint;
        PiecesPerCheckpoint = every;
        ViewerState state;
        Window(state);
        BindStream(state.Document, name);
        OpenReadBytes(state.Document);
        long start = BytesRead();
        LoadDocumentInStretches(state, stretches, buffer);
        if (loadRead != nullptr) *loadRead = BytesRead() - start;
        PiecesPerCheckpoint = kept;
        EXPECT_FALSE(state.Abort);
        EXPECT_TRUE(state.Pieces.Paged);
        start = BytesRead();
        std::vector<std::string> pieces = StorePieces(state);
        for (LineRef line = state.Tail; line >= 0; --line)
            if (NodeText(FetchPiece(state.Pieces, line).Node) != pieces[static_cast<std::size_t>(line)]) {
                ADD_FAILURE() << "piece " << line << " read backward differs";
                break;
            }
        if (fetchRead != nullptr) *fetchRead = BytesRead() - start;
        ReleaseLineStore(state);
        EXPECT_EQ(state.Document.Mode, StreamMode::Closed);
        EXPECT_EQ(HeldMemory(), before);
        return pieces;
    }

    // Loads the bytes in several ways and expects each to agree with one pass (and with
    // expected, when given).
    void ExpectSameEveryWay(const std::string& bytes, const std::vector<std::string>* expected = nullptr) {
        WriteFile("DOC.TXT", bytes);
        std::vector<std::string> reference = OnePass("DOC.TXT");
        if (expected != nullptr) {
            EXPECT_EQ(reference, *expected);
        }
        for (int stretches : {1, 2, 3, 7})
            for (std::size_t buffer : {SmallBuffer, SmallBuffer + 1, std::size_t{4096}})
                for (std::int64_t every : {1, 3, 2048}) {
                    SCOPED_TRACE("stretches " + std::to_string(stretches) + ", buffer " + std::to_string(buffer) +
                                 ", checkpoint every " + std::to_string(every));
                    EXPECT_EQ(InStretches("DOC.TXT", stretches, buffer, every), reference);
                }
    }
};

// The first piece from start on that holds term, or none: the reference the search is
// checked against.
LineRef FindInPieces(const std::vector<std::string>& pieces, LineRef start, const std::string& term) {
    for (std::size_t i = static_cast<std::size_t>(start); i < pieces.size(); ++i)
        if (pieces[i].find(term) != std::string::npos) return static_cast<LineRef>(i);
    return NoLine;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Places the text so that its first byte is the first block's last: a line of x
// fills the block before it.
std::string AtBlockEnd(const std::string& text) {
    return std::string(SmallBuffer - 3, 'x') + "\r\n" + text;
}

// A document's bytes and, where the row names them, the pieces the line reader must
// give (Lines{} where it must give none); without them the line reader's own pieces are
// the reference that every way of cutting the load must give.
using Lines = std::vector<std::string>;
struct EdgeCase {
    const char* Name;
    std::string Bytes;
    std::optional<Lines> Pieces;
};

TEST_F(DocumentLoadTest, BlockAndStretchBoundariesCutNothingApart) {
    const std::vector<EdgeCase> cases = {
        {"CR LF split by the block end", std::string(SmallBuffer - 1, 'x') + "\r\ncd", {}},
        {"CR, then CR LF split by the block end", AtBlockEnd("\r\r\nz"), {}},
        {"UTF-8 sequence split by the block end", AtBlockEnd("\xC3\xA4\xC3\xB6\r\n"), {}},
        {"Ctrl-Z within a later block", Repeat("0123456789\r\n", 300) + "tail\x1A" "after\r\n", {}},
        {"Ctrl-Z right after a line end", Repeat("line\r\n", 500) + "\x1A" "gone\r\n", {}},
        {"line longer than the buffer", std::string(3000, 'L') + "\r\nnext\r\n", {}},
        {"long UTF-8 line longer than the buffer", Repeat("\xC3\xBC", 2000) + "\r\nnext", {}},
        {"exact 70, 71 and 140 characters", std::string(70, 'a') + "\r\n" + std::string(71, 'b') + "\n" + std::string(140, 'c') + "\r", Lines{std::string(70, 'a'), std::string(70, 'b'), "b", std::string(70, 'c'), std::string(70, 'c')}},
        {"lone LF and lone CR lines", Repeat("a\nb\rc\r\n\n\r", 400), {}},
        {"no line end at the end", Repeat("abc\r\n", 400) + "last", {}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectSameEveryWay(c.Bytes, c.Pieces ? &*c.Pieces : nullptr);
    }
}

TEST_F(DocumentLoadTest, EncodingIsDecidedForTheWholeTextWhereverTheEvidenceLies) {
    const std::string umlauts = "Gr\xC3\xBC\xC3\x9F" "e\r\n";  // valid UTF-8
    const std::vector<EdgeCase> cases = {
        // Code page 437 lines at the very end that outweigh the UTF-8 before them.
        {"code page 437 late in the file", Repeat(umlauts, 2000) + Repeat("\x84\x94\x81\x84\x94\r\n", 900), {}},
        {"malformed UTF-8 late in the file", Repeat(umlauts, 2000) + "ende \x81\r\n", {}},
        {"malformed UTF-8 early", "\x84hnlich\r\n" + Repeat(umlauts, 2000), {}},
        {"the first non-ASCII character late", Repeat("plain\r\n", 3000) + "\xC3\xA4" "\r\n", {}},
        {"malformed UTF-8 after a Ctrl-Z does not count", Repeat(umlauts, 2000) + "\x1A\x81\r\n", {}},
        {"malformed UTF-8 only beyond the kept characters", std::string(300, 'k') + "\x81\r\n" + umlauts, {}},
        {"byte order mark and title marker", "\xEF\xBB\xBFTitel\xC2\xB7Name\r\n" + Repeat(umlauts, 1000), {}},
        {"only a byte order mark: no line", "\xEF\xBB\xBF", Lines{}},
        {"a byte order mark, then Ctrl-Z: no line", "\xEF\xBB\xBF\x1A" "after\r\n", Lines{}},
        {"byte order mark kept as code page 437 in a code page 437 file", "\xEF\xBB\xBFText\r\n\x81\x84\r\n", Lines{"\xEF\xBB\xBFText", "\x81\x84"}},
        {"a sequence cut by a line end", Repeat(umlauts, 1000) + "\xC3\r\n\xA4\r\n", {}},
        {"a sequence cut by the file's end", Repeat(umlauts, 1000) + "\xE2\x82", {}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectSameEveryWay(c.Bytes, c.Pieces ? &*c.Pieces : nullptr);
    }
    // The late code page 437 lines really turn the text to code page 437, a late stray
    // byte does not.
    WriteFile("DOC.TXT", Repeat(umlauts, 2000) + Repeat("\x84\x94\x81\x84\x94\r\n", 900));
    EXPECT_EQ(InStretches("DOC.TXT", 4, SmallBuffer).front(), "Gr\xC3\xBC\xC3\x9F" "e");
    WriteFile("DOC.TXT", Repeat(umlauts, 2000) + "ende \x81\r\n");
    std::vector<std::string> pieces = InStretches("DOC.TXT", 4, SmallBuffer);
    EXPECT_EQ(pieces.front(), "Gr\x81\xE1" "e");
    EXPECT_EQ(pieces.back(), "ende \x81");
}

// Random files from the bytes that matter to the reader: line ends, Ctrl-Z, the title
// marker, UTF-8 sequences whole and broken, and runs long enough to be cut.
TEST_F(DocumentLoadTest, RandomDocumentsLoadAsTheLineReaderReadsThem) {
    std::mt19937 random(20261222);
    const std::vector<std::string> atoms = {"a", "Zeile ", "\r\n", "\r", "\n", "\t", "\xFA", "\xC3\xA4", "\xE2\x94\x80",
                                            "\xF0\x9F\x98\x80", "\x81", "\xC3", std::string(69, 'w'), std::string(300, 'q')};
    for (int round = 0; round < 60; ++round) {
        std::string bytes;
        int atomsWanted = static_cast<int>(random() % 400);
        bool utf8Only = round % 2 == 0;  // half of them well-formed, so UTF-8 is decided
        for (int i = 0; i < atomsWanted; ++i) {
            const std::string& atom = atoms[random() % atoms.size()];
            if (utf8Only && (atom == "\x81" || atom == "\xC3" || atom == "\xFA")) continue;
            bytes += atom;
        }
        if (round % 10 == 9) bytes.insert(random() % (bytes.size() + 1), "\x1A");
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameEveryWay(bytes);
    }
}

// Documents of every shape are read about once, however they are cut into stretches,
// and hold what the line reader gives: one endless line (also in UTF-8, and with its
// line end only at the very end), only CR, only NUL, long and short lines.
TEST_F(DocumentLoadTest, EveryShapeIsReadAboutOnceAndLoadsAsTheLineReaderReadsIt) {
    std::string shortLines, longLines;
    for (int i = 0; i < 60000; ++i) shortLines += "kurz " + std::to_string(i % 9973) + std::string(i % 13, '.') + "\r\n";
    for (int i = 0; i < 8000; ++i) longLines += std::string(298, static_cast<char>('a' + i % 26)) + "\r\n";
    const std::vector<EdgeCase> cases = {
        {"one endless line", std::string(3 << 20, 'x'), {}},
        {"one endless UTF-8 line", Repeat("\xC3\xA4", 1 << 20), {}},
        {"one endless line, then its end and one more", std::string(3 << 20, 'y') + "\r\nletzte\r\n", {}},
        {"only CR", std::string(2 << 20, '\r'), {}},
        {"only NUL", std::string(2 << 20, '\0'), {}},
        {"short lines", shortLines, {}},
        {"300-byte lines", longLines, {}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile("DOC.TXT", c.Bytes);
        std::vector<std::string> reference = ByLines("DOC.TXT");
        for (int stretches : {1, 4, 15, 64})
            for (std::size_t buffer : {SmallBuffer, std::size_t{256} << 10}) {
                SCOPED_TRACE("stretches " + std::to_string(stretches) + ", buffer " + std::to_string(buffer));
                long read = 0, again = 0;
                EXPECT_EQ(InStretches("DOC.TXT", stretches, buffer, 2048, &read, &again), reference);
                EXPECT_LE(static_cast<double>(read), 1.5 * static_cast<double>(c.Bytes.size()) + 4096);
                EXPECT_GE(read, static_cast<long>(c.Bytes.size()));
                // Every piece forward and then backward: each block is read again about
                // once each way.
                EXPECT_LE(static_cast<double>(again), 2 * 1.5 * static_cast<double>(c.Bytes.size()) + 8192);
                // An endless line's pieces come from its first bytes: reading them again
                // does not read the rest of the line.
                if (std::string(c.Name) == "one endless line" || std::string(c.Name) == "one endless UTF-8 line") {
                    EXPECT_LT(again, 1L << 20);
                }
            }
    }
}

// The search over the chunks against the node-by-node walk, on texts of a few letters
// (so candidates overlap and recur everywhere), with pieces cut from long lines, from
// random starting lines; and on the nodes at each chunk's border.
TEST_F(DocumentLoadTest, SearchAgreesWithTheNodeWalkOnTablesOfTermsAndTexts) {
    std::mt19937 random(4711);
    const std::vector<std::string> alphabets = {"ab", "abc ", "aZ9_", "xyz\x01\x46"};
    for (const std::string& alphabet : alphabets) {
        std::string text;
        while (text.size() < (3u << 20)) {
            std::size_t length = random() % 200;  // cut into pieces of 70 and less
            for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
            text += "\r\n";
        }
        WriteFile("DOC.TXT", text);
        ViewerState state;
        Window(state);
        BindStream(state.Document, "DOC.TXT");
        OpenReadBytes(state.Document);
        PiecesPerCheckpoint = 300;  // many blocks, each read again as the search comes to it
        LoadDocumentInStretches(state, 4, 64 << 10);
        PiecesPerCheckpoint = 2048;
        ASSERT_NE(state.Head, NoLine);
        const std::vector<std::string> pieces = StorePieces(state);
        std::vector<std::string> terms = {"q", "ab", std::string(12, alphabet[0]), alphabet + alphabet};
        for (int i = 0; i < 40; ++i) {
            std::string term;
            std::size_t length = 1 + random() % 12;
            for (std::size_t k = 0; k < length; ++k) term += alphabet[random() % alphabet.size()];
            terms.push_back(term);
        }
        // Terms that lie across a block's border: the end of its last piece and the start
        // of the next block's first (found only within a piece), and each of the two alone.
        for (std::size_t b = 1; b < state.Pieces.Blocks.size(); ++b) {
            const std::int64_t first = state.Pieces.Blocks[b].Piece;
            if (first == 0 || first >= state.Pieces.Count) continue;
            const std::string& last = pieces[static_cast<std::size_t>(first - 1)];
            const std::string& next = pieces[static_cast<std::size_t>(first)];
            std::string tail = last.substr(last.size() > 6 ? last.size() - 6 : 0);
            std::string head = next.substr(0, 6);
            terms.push_back(tail + head);
            if (!tail.empty()) terms.push_back(tail);
            if (!head.empty()) terms.push_back(head);
        }
        for (const std::string& term : terms)
            for (int k = 0; k < 3; ++k) {
                LineRef start = k == 0 ? state.Head : static_cast<LineRef>(random() % pieces.size());
                SCOPED_TRACE("alphabet \"" + alphabet + "\", term \"" + term + "\"");
                EXPECT_EQ(FindPiece(state.Pieces, start, term), FindInPieces(pieces, start, term));
            }
        ReleaseLineStore(state);
    }
}

// A signal that ends the program is answered while a search runs over a large store.
TEST_F(DocumentLoadTest, ASearchReachesItsSafePointWhileItRuns) {
    WriteFile("DOC.TXT", Repeat(std::string(60, 'm') + "\r\n", 100000));
    EXPECT_EXIT(
        {
            ViewerState state;
            Window(state);
            BindStream(state.Document, "DOC.TXT");
            OpenReadBytes(state.Document);
            LoadDocument(state);
            TerminateSignal = SIGTERM;
            FindPiece(state.Pieces, state.Head, "absent");
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(DocumentLoadTest, SearchOverTheChunksFindsWhatTheNodeWalkFinds) {
    // Enough lines for several chunks and stretches; lengths that are printable
    // characters ("<" is 60) so a match across two nodes' framing is tempting.
    std::string text;
    for (int i = 0; i < 120000; ++i) text += std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
    text += "ganz unten\r\n";
    WriteFile("DOC.TXT", text);
    ViewerState state;
    Window(state);
    BindStream(state.Document, "DOC.TXT");
    OpenReadBytes(state.Document);
    LoadDocumentInStretches(state, 3, 64 << 10);
    ASSERT_NE(state.Head, NoLine);
    const std::vector<std::string> pieces = StorePieces(state);
    for (const char* term : {"ganz unten", "aaa", "zzzz", "a<<b", "z<", "<", "Zeichenkette", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"})
        for (LineRef start : {state.Head, LineRef{70000}, state.Tail}) {
            SCOPED_TRACE(term);
            EXPECT_EQ(FindPiece(state.Pieces, start, term), FindInPieces(pieces, start, term));
        }
    ReleaseLineStore(state);
}

// Ctrl-C while a document loads ends the program with error 200, whether the file is
// read in one pass or by several threads (which are stopped before the end).
TEST_F(DocumentLoadTest, CtrlCWhileLoadingEndsWithError200) {
    {
        std::ofstream out("BIG.TXT", std::ios::binary);
        for (int i = 0; i < 200000; ++i) out << std::string(60, 'b') << "\r\n";  // 12.4 MB
    }
    WriteFile("SMALL.TXT", "eins\r\nzwei\r\n");
    for (const char* name : {"SMALL.TXT", "BIG.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(
            {
                ViewerState state;
                Window(state);
                BindStream(state.Document, name);
                OpenReadBytes(state.Document);
                BreakFatal = 1;  // Ctrl-C struck while the program works
                LoadDocument(state);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(200), "Runtime error 200");
    }
}

// Ctrl-Z during a load by several threads is answered at once, not when the load ends:
// the stop hook runs while the file is still being read, and the load then goes on.
TEST_F(DocumentLoadTest, AStopIsAnsweredWhileSeveralThreadsLoad) {
    {
        std::ofstream out("BIG.TXT", std::ios::binary);
        for (int i = 0; i < 400000; ++i) out << std::string(60, static_cast<char>('a' + i % 26)) << "\r\n";  // 24.8 MB
    }
    static long readAtStop = -1;
    static long readBefore = 0;
    readAtStop = -1;
    readBefore = BytesRead();
    void (*kept)() = TerminalEvents;
    TerminalEvents = [] {
        if (StopSignal != 0 && readAtStop < 0) readAtStop = BytesRead() - readBefore;
        StopSignal = 0;
    };
    StopSignal = 1;
    ViewerState state;
    Window(state);
    BindStream(state.Document, "BIG.TXT");
    OpenReadBytes(state.Document);
    LoadDocument(state);
    TerminalEvents = kept;
    ASSERT_FALSE(state.Abort);
    EXPECT_GE(readAtStop, 0);
    EXPECT_LT(readAtStop, 400000L * 62 / 2);
    EXPECT_EQ(StorePieces(state).size(), 400000u);
    ReleaseLineStore(state);
}

// What the early page was shown: the pieces of the chain it got, and how often.
struct EarlyRecord {
    std::vector<std::vector<std::string>> Shown;
    int Withdrawn = 0;
    void* Taken = nullptr;      // memory a test takes away while the page is up
    std::size_t TakenBytes = 0;
    bool TakeMemory = false;
};
EarlyRecord Early;

void RecordEarlyPage(ViewerState& state) {
    Early.Shown.push_back(StorePieces(state));
    if (Early.TakeMemory) {
        // All but 8 MiB of the memory left goes elsewhere while the rest still loads.
        Early.TakenBytes = static_cast<std::size_t>(FreeMemory() - (8 << 20));
        Early.Taken = AllocateBlock(Early.TakenBytes);
    }
}

void RecordWithdrawal(ViewerState&) { ++Early.Withdrawn; }

// An early page of 17 rows that records what it gets.
EarlyPage RecordingEarlyPage() {
    EarlyPage early;
    early.Rows = 17;
    early.Show = RecordEarlyPage;
    early.Withdraw = RecordWithdrawal;
    return early;
}

// A view's early page gets exactly the first pieces of the whole store, once, while the
// rest loads: a page of them, or all the first stretch holds where that is less (a long
// first line, a short text before a Ctrl-Z, a few lines far before the next); an empty
// text gets none.
TEST_F(DocumentLoadTest, TheEarlyPageHoldsTheStoresFirstPiecesAsSoonAsTheFirstStretchIsRead) {
    std::string lines60, lines300, titled;
    for (int i = 0; i < 40000; ++i) lines60 += std::string(58, static_cast<char>('a' + i % 26)) + std::to_string(i % 10) + "\r\n";
    for (int i = 0; i < 8000; ++i) lines300 += std::string(298, static_cast<char>('A' + i % 26)) + "\r\n";
    titled = "Titel\xFAName\r\n\tTab\r\n" + lines60;
    // A page's pieces exactly, and one fewer, before a Ctrl-Z ends the document.
    std::string page, pageLessOne;
    for (int i = 1; i <= 17; ++i) (i < 17 ? pageLessOne : page) += "Zeile " + std::to_string(i) + "\r\n";
    page = pageLessOne + page;
    struct Case {
        const char* Name;
        std::string Bytes;
        std::size_t Shown;  // pieces on the early page; 0: none
    };
    const std::vector<Case> cases = {
        {"60-character lines", lines60, 17},
        {"300-byte lines, cut into pieces", lines300, 17},
        {"only CR", std::string(2 << 20, '\r'), 17},
        {"a title line and a tab first", titled, 17},
        {"one endless line: four pieces", std::string(3 << 20, 'x'), 4},
        {"NUL only: four pieces", std::string(3 << 20, '\0'), 4},
        {"fewer lines than a page", "eins\r\nzwei\r\n" + std::string(3 << 20, 'z'), 6},
        // The next lines begin only in the stretches after the first, which keep no pieces.
        {"a few lines, then more far on", "eins\r\nzwei\r\n" + std::string(1 << 20, 'z') + "\r\n" + lines60, 6},
        {"a Ctrl-Z after a few lines", "a\r\nb\r\n\x1A" + lines60, 2},
        {"a page of lines, then Ctrl-Z", page + "\x1A" + lines60, 17},
        {"one line fewer than a page, then Ctrl-Z", pageLessOne + "\x1A" + lines60, 16},
        {"a Ctrl-Z first", "\x1A" + lines60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile("DOC.TXT", c.Bytes);
        std::vector<std::string> reference = ByLines("DOC.TXT");
        ASSERT_GE(reference.size(), c.Shown);
        // One stretch: a file this thread reads alone, its page from a short first stretch.
        for (int stretches : {1, 2, 8, 32}) {
            SCOPED_TRACE("stretches " + std::to_string(stretches));
            Early = EarlyRecord{};
            EarlyPage early = RecordingEarlyPage();
            std::int64_t before = HeldMemory();
            ViewerState state;
            Window(state);
            BindStream(state.Document, "DOC.TXT");
            OpenReadBytes(state.Document);
            LoadDocumentInStretches(state, stretches, 64 << 10, &early);
            EXPECT_EQ(StorePieces(state), reference);
            ReleaseLineStore(state);
            EXPECT_EQ(HeldMemory(), before);
            EXPECT_EQ(Early.Withdrawn, 0);
            ASSERT_EQ(Early.Shown.size(), c.Shown > 0 ? 1u : 0u);
            if (c.Shown > 0) {
                std::vector<std::string> first(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(c.Shown));
                EXPECT_EQ(Early.Shown[0], first);
            }
        }
    }
}

// A view's load shows its early page for a file from 256 KiB on (read by this thread
// alone up to 8 MiB); a smaller one is read whole first, which takes no noticeable moment.
TEST_F(DocumentLoadTest, TheEarlyPageComesForAFileFrom256KiBOn) {
    const std::string line = std::string(62, 'q') + "\r\n";
    for (std::size_t size : {std::size_t{256 << 10} - 1, std::size_t{256 << 10}, std::size_t{9 << 20}}) {
        SCOPED_TRACE(size);
        std::string text;
        while (text.size() + line.size() <= size) text += line;
        text += std::string(size - text.size(), 'r');
        WriteFile("DOC.TXT", text);
        Early = EarlyRecord{};
        EarlyPage early = RecordingEarlyPage();
        ViewerState state;
        Window(state);
        BindStream(state.Document, "DOC.TXT");
        OpenReadBytes(state.Document);
        LoadDocument(state, &early);
        EXPECT_EQ(Early.Shown.size(), size >= (256u << 10) ? 1u : 0u);
        EXPECT_EQ(state.Pieces.Count, static_cast<std::int64_t>((text.size() + line.size() - 1) / line.size()));
        ReleaseLineStore(state);
    }
}

// The early page needs no room for the document: only an index of it is held, so even
// under a limit far below what a copy of the text would take the page comes early.
TEST_F(DocumentLoadTest, TheEarlyPageComesUnderALimitBelowTheDocumentsSize) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    std::string text;
    for (int i = 0; i < 100000; ++i) text += std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";  // 6.2 MB
    WriteFile("DOC.TXT", text);
    EXPECT_EXIT(
        {
            // Room for the index, not for a copy of the text nine times over.
            LimitAddressSpace(40L << 20);
            Early = EarlyRecord{};
            EarlyPage early = RecordingEarlyPage();
            ViewerState state;
            Window(state);
            BindStream(state.Document, "DOC.TXT");
            OpenReadBytes(state.Document);
            LoadDocumentInStretches(state, 8, 64 << 10, &early);
            bool ok = !state.Abort && StorePieces(state).size() == 100000u && Early.Shown.size() == 1;
            std::fprintf(stderr, "%s: abort %d shown %zu\n", ok ? "early page" : "wrong", state.Abort, Early.Shown.size());
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "early page");
}

// When the memory goes elsewhere while the rest loads, all but 8 MiB, the load still
// ends with the whole document: its index needs far less. The page is never taken back
// and nothing stays held afterwards.
TEST_F(DocumentLoadTest, MemoryTakenAfterTheEarlyPageLeavesTheLoadWhole) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    // Far larger than what the stretches read before the page hold and give back.
    std::string text;
    for (int i = 0; i < 320000; ++i) text += std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";  // 19.8 MB
    WriteFile("DOC.TXT", text);
    EXPECT_EXIT(
        {
            LimitAddressSpace(400L << 20);
            bool sound = true;
            for (int attempt = 0; attempt < 3 && sound; ++attempt) {
                Early = EarlyRecord{};
                Early.TakeMemory = true;
                EarlyPage early = RecordingEarlyPage();
                std::int64_t before = HeldMemory();
                Headless.Snapshots.clear();
                ScriptKeys({KeySpace});
                ViewerState state;
                Window(state);
                BindStream(state.Document, "DOC.TXT");
                OpenReadBytes(state.Document);
                LoadDocumentInStretches(state, 64, 64 << 10, &early);
                bool dialog = false;
                for (const ScreenImage& image : Headless.Snapshots)
                    dialog = dialog || ImageRowCodes(image, 14).find("Datei zu gross!") != std::string::npos;
                // The last piece read again while the memory is still taken.
                sound = Early.Shown.size() == 1 && Early.Withdrawn == 0 && !dialog && !state.Abort &&
                        state.Pieces.Count == 320000 &&
                        NodeText(FetchPiece(state.Pieces, state.Tail).Node) ==
                            std::string(60, static_cast<char>('a' + 319999 % 26));
                ReleaseLineStore(state);
                if (Early.Taken != nullptr) ReleaseBlock(Early.Taken, Early.TakenBytes);
                sound = sound && HeldMemory() == before;
                std::fprintf(stderr, "attempt %d: abort %d shown %zu withdrawn %d dialog %d\n", attempt, state.Abort,
                             Early.Shown.size(), Early.Withdrawn, dialog);
            }
            std::fprintf(stderr, "%s\n", sound ? "whole" : "wrong");
            std::_Exit(sound ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "whole");
}

// Resident memory of this process in bytes.
long Resident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    return 0;
}

TEST_F(DocumentLoadTest, WhileOpenOnlyTheIndexIsResidentAndAReleasedStoreGoesBack) {
    {
        std::ofstream out("BIG.TXT", std::ios::binary);
        for (int i = 0; i < 300000; ++i) out << std::string(60, static_cast<char>('a' + i % 26)) << "\r\n";  // 18.6 MB
    }
    auto loadAndRelease = [&](long* whileOpen) {
        ViewerState state;
        Window(state);
        BindStream(state.Document, "BIG.TXT");
        OpenReadBytes(state.Document);
        LoadDocument(state);
        ASSERT_FALSE(state.Abort);
        FetchPiece(state.Pieces, state.Tail);  // End: the last block read again
        FetchPiece(state.Pieces, state.Head);
        *whileOpen = Resident();
        ReleaseLineStore(state);
    };
    long open = 0;
    loadAndRelease(&open);
    long before = Resident();
    loadAndRelease(&open);
    long after = Resident();
    EXPECT_LT(open - before, 4L << 20);   // only the index and a few blocks are resident while open
    EXPECT_LT(after - before, 2L << 20);  // and that is gone again
}

// A load in as many stretches as a 2 GB document's, each noting a few dozen checkpoints
// (the 2 GB document's case, scaled down): at its peak the load holds its readers'
// buffers and about its index, not a page for each stretch's list.
TEST_F(DocumentLoadTest, ALoadInManyStretchesHoldsLittleBeyondItsBuffersAndIndex) {
    constexpr int Stretches = 240;
    constexpr int Lines = Stretches * 528;
    {
        std::ofstream out("MANY.TXT", std::ios::binary);
        for (int i = 0; i < Lines; ++i) out << std::string(60, static_cast<char>('a' + i % 26)) << "\r\n";
    }
    constexpr std::size_t Buffer = 8 << 10;
    const std::int64_t kept = PiecesPerCheckpoint;
    PiecesPerCheckpoint = 8;
    const std::int64_t held = HeldMemory();
    ResetPeakHeldMemory();
    ViewerState state;
    Window(state);
    BindStream(state.Document, "MANY.TXT");
    OpenReadBytes(state.Document);
    LoadDocumentInStretches(state, Stretches, Buffer);
    const std::int64_t peak = PeakHeldMemory() - held;
    PiecesPerCheckpoint = kept;
    ASSERT_FALSE(state.Abort);
    EXPECT_EQ(state.Pieces.Count, Lines);
    const auto index = static_cast<std::int64_t>(state.Pieces.Blocks.size() * sizeof(PieceCheckpoint));
    EXPECT_GE(index, Lines / 8 * static_cast<std::int64_t>(sizeof(PieceCheckpoint)));
    // At most 16 readers; a page for each stretch would be 240 pages beyond them.
    EXPECT_LE(peak, 16 * static_cast<std::int64_t>(Buffer) + 2 * index + 8 * 4096);
    ReleaseLineStore(state);
    EXPECT_EQ(HeldMemory(), held);
}

// Each piece of the store with the marks of its characters: a digit per character
// (0 none, 1 bright, 2 a glyph's code, 3 both).
std::vector<std::string> StoreMarks(ViewerState& state) {
    std::vector<std::string> marks;
    for (LineRef line = 0; line < state.Pieces.Count; ++line) {
        const PieceRef piece = FetchPiece(state.Pieces, line);
        const LineNode* node = piece.Node;
        std::string m(node->Length, '0');
        const MarkRunSpan runs = NodeMarkRuns(*piece.Nodes, node);
        for (const CharMarkRun* run = runs.First; run != runs.Last; ++run)
            for (int k = run->From; k < run->To; ++k) m[k] = static_cast<char>('0' + run->Marks);
        marks.push_back(m);
    }
    return marks;
}

struct Picture {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Pieces;  // code page 437
};

// Decomposed and composed letters give one picture; the characters the transliteration
// drops are dropped; the cut at 70 and the 255 kept characters count composed letters.
TEST_F(DocumentLoadTest, DecomposedLettersShowComposed) {
    const std::string composed = "Gr\xC3\xB6\xC3\x9F" "e \xC3\x9C" "bung";
    const std::string decomposed = "Gro\xCC\x88\xC3\x9F" "e U\xCC\x88" "bung";
    const std::string oe = "o\xCC\x88";  // o and a combining diaeresis
    const std::vector<Picture> cases = {
        {"composed", composed, {"Gr\x94\xE1" "e \x9A" "bung"}},
        {"decomposed", decomposed, {"Gr\x94\xE1" "e \x9A" "bung"}},
        {"zero-width space, word joiner, byte order mark inside", "a\xE2\x80\x8B" "b\xE2\x81\xA0" "c\xEF\xBB\xBF" "d", {"abcd"}},
        {"a mark that composes with nothing is dropped too", "q\xCC\x88", {"q"}},
        {"a letter code page 437 lacks, composed: its stand-in", "o\xCC\x8B", {"o"}},
        {"70 decomposed letters are one piece", Repeat(oe, 70), {std::string(70, '\x94')}},
        {"71 give two", Repeat(oe, 71), {std::string(70, '\x94'), "\x94"}},
        {"255 are kept", Repeat(oe, 300), {std::string(70, '\x94'), std::string(70, '\x94'), std::string(70, '\x94'), std::string(45, '\x94')}},
        {"a mark right after the 255th character composes with it", std::string(255, 'a') + "\xCC\x88",
         {std::string(70, 'a'), std::string(70, 'a'), std::string(70, 'a'), std::string(44, 'a') + "\x84"}},
        {"so does one after a letter of code page 437", std::string(254, 'a') + "\xC3\xA4" "\xCC\x84",
         {std::string(70, 'a'), std::string(70, 'a'), std::string(70, 'a'), std::string(44, 'a') + "a"}},
    };
    for (const Picture& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectSameEveryWay(c.Bytes + "\r\n" + Repeat("Zeile\r\n", 500), nullptr);
        WriteFile("DOC.TXT", c.Bytes + "\r\n");
        EXPECT_EQ(OnePass("DOC.TXT"), c.Pieces);
    }
}

// A UTF-8 text with stray bytes shows its characters and each stray byte as its own
// code page 437 glyph, wherever the bytes stand; a code page 437 text stays one.
TEST_F(DocumentLoadTest, StrayBytesInUtf8AndCodePage437Texts) {
    const std::string good = "Gr\xC3\xB6\xC3\x9F" "e\r\n";
    const std::string shown = "Gr\x94\xE1" "e";
    const std::vector<Picture> cases = {
        {"stray byte at the start", "\xFF" + good + good, {"\xFF" + shown, shown}},
        {"stray byte in the middle", good + "Gr\xC3\xB6\xFF\xC3\x9F" "e\r\n" + good, {shown, "Gr\x94\xFF\xE1" "e", shown}},
        {"a character cut at the end", good + good + "Ende \xE2\x82", {shown, shown, "Ende \xE2\x82"}},
        {"a Latin-1 byte among UTF-8 lines", good + "Caf\xE9\r\n" + good, {shown, "Caf\xE9", shown}},
        {"code page 437 box and umlauts", "\xDA\xC4\xC4\xBF\r\n\xB3" "f\x81r\xB3\r\n\xC0\xC4\xC4\xD9", {"\xDA\xC4\xC4\xBF", "\xB3" "f\x81r\xB3", "\xC0\xC4\xC4\xD9"}},
        {"code page 437 that holds a valid pair", "\xC3\xA4 \x84\x94\x81\r\n\xCD\xBB", {"\xC3\xA4 \x84\x94\x81", "\xCD\xBB"}},
        {"code page 437 German", "Gr\x94\xE1" "e \x9A" "bung f\x81r \x84rger", {"Gr\x94\xE1" "e \x9A" "bung f\x81r \x84rger"}},
    };
    for (const Picture& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectSameEveryWay(c.Bytes, &c.Pieces);
    }
}

// Overstrike as man pages write it: the character alone, bright where it was struck by
// itself; search and print see only the character.
TEST_F(DocumentLoadTest, OverstrikeShowsTheCharacterAlone) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Piece, Marks;
    };
    const std::vector<Case> cases = {
        {"bold", "N\bNA\bAM\bME\bE", "NAME", "1111"},
        {"underlined", "_\bf_\bi_\bl_\be", "file", "0000"},
        {"underline written the other way", "f\b_i\b_", "fi", "00"},
        {"bold and underlined", "_\bx\bx y", "x y", "100"},
        {"bold umlaut in UTF-8", "\xC3\xA4\b\xC3\xA4" "b", "\x84" "b", "10"},
        {"two different characters stay as they are", "+\bo", "+\bo", "000"},
        {"a lone backspace stays its glyph", "a\b", "a\b", "00"},
        {"bold cut by the wrap", std::string("ab") + Repeat("x\bx", 70), "ab" + std::string(68, 'x'), "00" + std::string(68, '1')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile("DOC.TXT", c.Bytes + "\r\n");
        ViewerState state;
        Window(state);
        BindStream(state.Document, "DOC.TXT");
        OpenReadBytes(state.Document);
        LoadDocumentInStretches(state, 1, 4096);
        ASSERT_NE(state.Head, NoLine);
        EXPECT_EQ(NodeText(FetchPiece(state.Pieces, state.Head).Node), c.Piece);
        EXPECT_EQ(StoreMarks(state).front(), c.Marks);
        ReleaseLineStore(state);
    }
    // The same through the stretches and small buffers, marks and all.
    WriteFile("DOC.TXT", Repeat("N\bNA\bAM\bME\bE  _\bl_\bs\r\n", 3000));
    ViewerState state;
    Window(state);
    BindStream(state.Document, "DOC.TXT");
    OpenReadBytes(state.Document);
    LoadDocumentInStretches(state, 7, SmallBuffer);
    std::vector<std::string> pieces = StorePieces(state), marks = StoreMarks(state);
    ReleaseLineStore(state);
    ASSERT_EQ(pieces.size(), 3000u);
    EXPECT_EQ(pieces, std::vector<std::string>(3000, "NAME  ls"));
    EXPECT_EQ(marks, std::vector<std::string>(3000, "11110000"));
}

// Only a tab byte of the file is laid out as a tab: a character whose code page 437
// code is a control code ("○" 09h, "♀" 0Ch, "◘" 08h) stays that code, marked as a glyph.
TEST_F(DocumentLoadTest, CharactersOfControlCodesStayGlyphs) {
    WriteFile("DOC.TXT", "\xE2\x97\x8B" "a\tb\xE2\x99\x80\xE2\x97\x98\f\r\n");
    ViewerState state;
    Window(state);
    BindStream(state.Document, "DOC.TXT");
    OpenReadBytes(state.Document);
    LoadDocumentInStretches(state, 1, 4096);
    EXPECT_EQ(StorePieces(state), std::vector<std::string>{"\ta      b\f\b\f"});
    EXPECT_EQ(StoreMarks(state), std::vector<std::string>{"200000000220"});
    ReleaseLineStore(state);
}

}  // namespace
