// Fuzz target: loading a document into the line store, compared with the reference
// reading cut into pieces of the wrap width; every piece read again from the file by
// its number must agree, forward and backward.
// The first input byte chooses the window width (and so the wrap width). Built with
// FUZZ_LARGE_DOCUMENTS (the large_document target), the bytes are repeated among plain
// lines to a document large enough for the loader's threads, so that their stretches
// begin and end anywhere in the fuzzed bytes; or, with a first byte from C0h up, the
// rest is expanded by its runs (ExpandRuns) to up to 12 MiB, so that lines run past
// the loader's 64 KiB buffer, in one pass or in the threads' stretches.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "fuzz_view.h"
#include "platform/headless/headless_console.h"
#include "viewer/line_store.h"
#include "viewer/node_arena.h"
#include "viewer/piece_store.h"
#include "windows/window_manager.h"

#ifdef FUZZ_LARGE_DOCUMENTS
constexpr bool LargeDocuments = true;
#else
constexpr bool LargeDocuments = false;
#endif

// The pieces a view's early page got, while the rest of a large document loaded.
std::vector<std::vector<std::string>> EarlyPieces;

void RecordEarlyPage(ViewerState& state) {
    std::vector<std::string> shown;
    for (LineRef line = state.Head; line != NoLine && line <= state.Tail; ++line)
        shown.emplace_back(NodeText(FetchPiece(state.Pieces, line).Node));
    EarlyPieces.push_back(shown);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int width = 4 + data[0] % 73;  // X2 - X1 from 4 to 76: wrap widths 1 to 73
    std::string bytes = LargeDocuments && data[0] >= 0xC0 ? ExpandRuns(data + 1, size - 1, 12 << 20)
                                        : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    if (LargeDocuments && !bytes.empty() && bytes.size() < 4096 && data[0] < 0xC0) {
        // The fuzzed bytes again and again, each copy followed by plain lines, with a
        // period that lets the stretches' borders fall anywhere.
        const std::size_t period = 65536 + 17 * (size % 257);
        std::string tile = bytes;
        while (tile.size() < period) tile += std::string(199, 'x') + "\n";
        tile.resize(period);
        bytes.clear();
        while (bytes.size() < (9u << 20)) bytes += tile;
    }
    KeepPlain(bytes);
    WriteWholeFile("DOC.TXT", bytes);

    const ReferenceDocument reference = ReferenceRead(bytes, static_cast<std::size_t>(width - 3));
    std::vector<std::string> pieces;
    for (const ReferencePiece& piece : reference.Pieces) pieces.push_back(piece.Text);

    ViewerState state;
    EarlyPage early;
    early.Rows = 17;
    early.Show = RecordEarlyPage;
    EarlyPieces.clear();
    LoadFuzzDocument(state, width, &early);
    // An early page holds the first pieces of the store (a page of them, or fewer where
    // the first stretch holds fewer), read in the encoding the evidence seen so far
    // pointed to: where all the evidence points one way, that of the whole text.
    FUZZ_CHECK(EarlyPieces.size() <= 1);
    if (!EarlyPieces.empty()) {
        const std::size_t shown = EarlyPieces[0].size();
        FUZZ_CHECK(shown >= 1 && shown <= 17 && pieces.size() >= shown);
        if (reference.Valid == 0 || reference.Malformed == 0)
            FUZZ_CHECK(EarlyPieces[0] == std::vector<std::string>(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(shown)));
    }

    FUZZ_CHECK(state.Pieces.Count == static_cast<std::int64_t>(pieces.size()));
    FUZZ_CHECK(state.Head == (pieces.empty() ? NoLine : 0));
    FUZZ_CHECK(state.Tail == static_cast<LineRef>(pieces.size()) - 1);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::size_t n = pass == 0 ? i : pieces.size() - 1 - i;
            const PieceRef piece = FetchPiece(state.Pieces, static_cast<LineRef>(n));
            FUZZ_CHECK(NodeText(piece.Node) == pieces[n]);
            // The marks of its characters (bright, a glyph's code) as the reference has them.
            std::string marks(piece.Node->Length, '\0');
            const MarkRunSpan runs = NodeMarkRuns(*piece.Nodes, piece.Node);
            for (const CharMarkRun* run = runs.First; run != runs.Last; ++run)
                for (int k = run->From; k < run->To; ++k) marks[static_cast<std::size_t>(k)] = static_cast<char>(run->Marks);
            FUZZ_CHECK(marks == reference.Pieces[n].Marks);
        }
    ReleaseLineStore(state);
    FUZZ_CHECK(state.Head == NoLine && state.Tail == NoLine);
    FUZZ_CHECK(state.Document.Mode == StreamMode::Closed);
    ShutDownWindowManager(MainWindows);
    return 0;
}
