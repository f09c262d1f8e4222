// Fuzz target: the text stream's line reader (CR, LF, CR LF, Ctrl-Z, long lines, the
// UTF-8 decision and decoding) against a plain reference reading of the same bytes.
// The first input byte gives the line maximum, the second the mode: bit 0 reads the
// first line's start only, bit 1 puts the text right behind a chunk boundary (the
// bits from 4 up move the boundary by up to 15 bytes). Built with FUZZ_LONG_LINES (the
// long_text_stream target), the rest of the input is expanded by its runs (ExpandRuns)
// to up to 640 KiB: lines far longer than the read chunks, and non-ASCII bytes before
// and beyond the look-ahead that decides the encoding.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/files/text_stream.h"

#ifdef FUZZ_LONG_LINES
constexpr bool LongLines = true;
#else
constexpr bool LongLines = false;
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t maximum = data[0] == 0 ? 255 : data[0];
    const std::uint8_t mode = data[1];
    std::string bytes = LongLines ? ExpandRuns(data + 2, size - 2, 640 << 10)
                                 : std::string(reinterpret_cast<const char*>(data + 2), size - 2);
    if (mode & 2) {
        // A first line of ASCII that ends just before the chunk boundary.
        std::size_t pad = TextChunkSize - 9 + (mode >> 4);
        bytes.insert(0, std::string(pad - 1, 'a') + "\n");
    }
    KeepPlain(bytes);
    WriteWholeFile("DOC.TXT", bytes);

    bool utf8 = false;
    const std::vector<std::string> expected = ReferenceLines(ReferenceStreamText(bytes, utf8), maximum);

    TextStream stream;
    BindStream(stream, "DOC.TXT");
    OpenRead(stream);
    FUZZ_CHECK(LastIoError() == 0);
    String255 line;
    if (mode & 1) {
        ReadLineStart(stream, line, maximum);
        FUZZ_CHECK(line.View() == (expected.empty() ? std::string() : expected[0]));
        // Only what the line's start needs is read: one chunk, and the look ahead that
        // decides the encoding.
        FUZZ_CHECK(stream.ReadOffset <= TextChunkSize + EncodingLookahead + TextChunkSize);
    } else {
        std::size_t n = 0;
        while (!AtEndOfFile(stream)) {
            ReadLine(stream, line, maximum);
            FUZZ_CHECK(n < expected.size());
            FUZZ_CHECK(line.View() == expected[n]);
            ++n;
        }
        FUZZ_CHECK(n == expected.size());
        FUZZ_CHECK(stream.Utf8 == utf8);
    }
    CloseStream(stream);
    FUZZ_CHECK(LastIoError() == 0);
    return 0;
}
