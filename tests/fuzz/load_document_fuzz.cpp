// Fuzz target: loading a document into the line store, compared with the reference
// reading cut into pieces of the wrap width; the chain must agree walked both ways.
// The first input byte chooses the window width (and so the wrap width). Built with
// FUZZ_LARGE_DOCUMENTS (the large_document target), the bytes are repeated among plain
// lines to a document large enough for the loader's threads, so that their stretches
// begin and end anywhere in the fuzzed bytes; or, with a first byte from C0h up, the
// rest is expanded by its runs (ExpandRuns) to up to 12 MiB, so that lines run past
// the loader's 256 KiB buffer, in one pass or in the threads' stretches.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "fuzz_view.h"
#include "platform/headless/headless_console.h"
#include "viewer/line_store.h"
#include "viewer/node_arena.h"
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
    for (const LineNode* node = state.Head; node != nullptr; node = NextNode(node)) shown.emplace_back(NodeText(node));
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
    FUZZ_CHECK(state.Document.Mode == StreamMode::Closed);
    // An early page holds the first pieces of the store, read in the encoding the
    // evidence seen so far pointed to: where all the evidence points one way, that of the
    // whole text.
    FUZZ_CHECK(EarlyPieces.size() <= 1);
    if (!EarlyPieces.empty()) {
        FUZZ_CHECK(EarlyPieces[0].size() == 17 && pieces.size() >= 17);
        if (reference.Valid == 0 || reference.Malformed == 0)
            FUZZ_CHECK(EarlyPieces[0] == std::vector<std::string>(pieces.begin(), pieces.begin() + 17));
    }

    std::size_t n = 0;
    const LineNode* previous = nullptr;
    for (const LineNode* node = state.Head; node != nullptr; node = NextNode(node)) {
        FUZZ_CHECK(PrevNode(node) == previous);
        FUZZ_CHECK(n < pieces.size());
        FUZZ_CHECK(NodeText(node) == pieces[n]);
        // The marks of its characters (bright, a glyph's code) as the reference has them.
        std::string marks(node->Length, '\0');
        const MarkRunSpan runs = NodeMarkRuns(state.Nodes, node);
        for (const CharMarkRun* run = runs.First; run != runs.Last; ++run)
            for (int k = run->From; k < run->To; ++k) marks[static_cast<std::size_t>(k)] = static_cast<char>(run->Marks);
        FUZZ_CHECK(marks == reference.Pieces[n].Marks);
        previous = node;
        ++n;
    }
    FUZZ_CHECK(n == pieces.size());
    FUZZ_CHECK(state.Tail == previous);
    ReleaseLineStore(state);
    FUZZ_CHECK(state.Head == nullptr && state.Tail == nullptr);
    ShutDownWindowManager(MainWindows);
    return 0;
}
