// Fuzz target: the search over a loaded document's pieces (read again from the file
// block by block) against a plain reference,
// the first of the reference pieces from the start line on that contains the term.
// Input: the window width (as the loader target; from F0h up the document is also
// expanded by its runs to up to 3 MiB, so the store spans several chunks), the term's
// length (1 to 12, the byte modulo 12; the byte divided by 12 sets the pieces between two
// checkpoints, 1 to 64, times 16 in an expanded document, so the blocks after the first are
// looked at in the file), where the search starts,
// the term's bytes (any bytes, also those of the store's length bytes and end marks),
// then the document.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_view.h"
#include "platform/headless/headless_console.h"
#include "viewer/line_store.h"
#include "viewer/search.h"
#include "windows/window_manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = 4 + data[0] % 73;
    const std::size_t termLength = 1 + data[1] % 12;
    if (size < 3 + termLength) return 0;
    const std::string term(reinterpret_cast<const char*>(data + 3), termLength);
    const std::uint8_t* doc = data + 3 + termLength;
    const std::size_t docSize = size - 3 - termLength;
    std::string bytes = data[0] >= 0xF0 ? ExpandRuns(doc, docSize, 3 << 20)
                                        : std::string(reinterpret_cast<const char*>(doc), docSize);
    KeepPlain(bytes);
    WriteWholeFile("DOC.TXT", bytes);
    const std::vector<std::string> pieces = ReferencePieces(bytes, static_cast<std::size_t>(width - 3));
    const std::size_t start = pieces.size() * data[2] / 256;
    std::size_t expected = start;
    while (expected < pieces.size() && pieces[expected].find(term) == std::string::npos) ++expected;

    ViewerState state;
    // Small blocks in a small document; in an expanded one, blocks of a few hundred pieces.
    PiecesPerCheckpoint = (1 + 3 * (data[1] / 12)) * (data[0] >= 0xF0 ? 16 : 1);
    LoadFuzzDocument(state, width);
    PiecesPerCheckpoint = 2048;
    FUZZ_CHECK(state.Pieces.Count == static_cast<std::int64_t>(pieces.size()));
    const LineRef from = start < pieces.size() ? static_cast<LineRef>(start) : NoLine;
    const LineRef found = FindPiece(state.Pieces, from, term);
    FUZZ_CHECK(found == (expected == pieces.size() ? NoLine : static_cast<LineRef>(expected)));
    ReleaseLineStore(state);
    ShutDownWindowManager(MainWindows);
    return 0;
}
