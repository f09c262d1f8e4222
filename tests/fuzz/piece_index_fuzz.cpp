// Fuzz target: the index of checkpoints a load keeps, against a whole read of the bytes
// by the reference reader. The document is loaded with a checkpoint every few pieces,
// in stretches and through a small read buffer, so that blocks begin and end anywhere;
// then pieces are fetched by number in an order the input chooses (jumps, runs forward
// and back, across the few cached blocks), each compared with the reference piece.
// Input: the window width, the checkpoint spacing, the read buffer, the stretches, the
// seed of the order, then the document.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_view.h"
#include "platform/headless/headless_console.h"
#include "viewer/line_store.h"
#include "viewer/node_arena.h"
#include "viewer/piece_store.h"
#include "windows/window_manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const int width = 4 + data[0] % 73;
    const std::int64_t every = data[1] >= 0xF0 ? 2048 : 1 + data[1] % 24;
    const std::size_t buffer = 1100 + static_cast<std::size_t>(data[2]) * 61;
    const int stretches = 1 + data[3] % 8;
    const std::uint8_t seed = data[4];
    std::string bytes(reinterpret_cast<const char*>(data + 5), size - 5);
    KeepPlain(bytes);
    WriteWholeFile("DOC.TXT", bytes);
    const ReferenceDocument reference = ReferenceRead(bytes, static_cast<std::size_t>(width - 3));

    UseHeadlessConsole();
    StartMainWindows();
    ViewerState state;
    state.X1 = 4;
    state.X2 = static_cast<std::uint8_t>(4 + width);
    state.Y1 = 6;
    state.Y2 = 22;
    BindStream(state.Document, "DOC.TXT");
    OpenReadBytes(state.Document);
    FUZZ_CHECK(LastIoError() == 0);
    const std::int64_t kept = PiecesPerCheckpoint;
    PiecesPerCheckpoint = every;
    LoadDocumentInStretches(state, stretches, buffer);
    PiecesPerCheckpoint = kept;
    FUZZ_CHECK(!state.Abort);

    const std::int64_t count = static_cast<std::int64_t>(reference.Pieces.size());
    FUZZ_CHECK(state.Pieces.Count == count);
    const std::vector<PieceCheckpoint>& blocks = state.Pieces.Blocks;
    if (count > 0) {
        FUZZ_CHECK(!blocks.empty() && blocks[0].Piece == 0 && blocks[0].Offset == 0);
        for (std::size_t b = 1; b < blocks.size(); ++b)
            FUZZ_CHECK(blocks[b].Piece >= blocks[b - 1].Piece && blocks[b].Offset > blocks[b - 1].Offset);
        FUZZ_CHECK(blocks.back().Piece <= count);
    }
    auto check = [&](std::int64_t n) {
        const PieceRef piece = FetchPiece(state.Pieces, n);
        const ReferencePiece& want = reference.Pieces[static_cast<std::size_t>(n)];
        FUZZ_CHECK(NodeText(piece.Node) == want.Text);
        std::string marks(piece.Node->Length, '\0');
        const MarkRunSpan runs = NodeMarkRuns(*piece.Nodes, piece.Node);
        for (const CharMarkRun* run = runs.First; run != runs.Last; ++run)
            for (int k = run->From; k < run->To; ++k) marks[static_cast<std::size_t>(k)] = static_cast<char>(run->Marks);
        FUZZ_CHECK(marks == want.Marks);
    };
    std::mt19937 random(seed);
    for (int step = 0; count > 0 && step < 64; ++step) {
        const std::int64_t at = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(count));
        const std::int64_t run = static_cast<std::int64_t>(random() % 40);
        const bool back = (random() & 1) != 0;
        for (std::int64_t k = 0; k < run; ++k) {
            const std::int64_t n = back ? at - k : at + k;
            if (n < 0 || n >= count) break;
            check(n);
        }
    }
    for (std::int64_t n = 0; n < count; ++n) check(n);
    ReleaseLineStore(state);
    FUZZ_CHECK(state.Document.Mode == StreamMode::Closed);
    ShutDownWindowManager(MainWindows);
    return 0;
}
