// Fuzz target: a file read into memory whole by the decompressing reader. The input's
// first byte chooses what the file is: the bytes as they come, or the rest packed by
// one of the formats' own encoders (gzip, xz, bzip2, zstd) and then cut and altered as
// the next bytes say. Checked: a packed file read whole gives back exactly what was
// packed; anything read agrees with libarchive's reading of the same file (its own
// format detection and stream handling) up to where either stops, and the two agree
// whole where both read to the end; a file of no such format is held as it stands;
// a file refused as too large holds nothing; nothing stays held afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/files/compressed_text.h"
#include "platform/files/held_text.h"
#include "platform/runtime/memory.h"

namespace {

// The most text held of one input: a small file may unpack to gigabytes.
constexpr std::int64_t TextLimit = 4 << 20;

std::string Gzip(const std::string& text) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Xz(const std::string& text) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    std::size_t made = 0;
    if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                                text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &made, out.size()) != LZMA_OK)
        std::abort();
    out.resize(made);
    return out;
}

std::string Bzip2(const std::string& text) {
    unsigned int made = static_cast<unsigned int>(text.size() + text.size() / 100 + 1024);
    std::string out(made, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &made, const_cast<char*>(text.data()),
                                 static_cast<unsigned int>(text.size()), 1, 0, 0) != BZ_OK)
        std::abort();
    out.resize(made);
    return out;
}

std::string Zstd(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    std::size_t made = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    if (ZSTD_isError(made)) std::abort();
    out.resize(made);
    return out;
}

// libarchive's reading of the file: its text (at most limit bytes) and whether it read
// to the end without an error.
std::string ArchiveReading(const std::string& file, std::int64_t limit, bool& whole) {
    whole = false;
    std::string text;
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_format_raw(a);
    archive_entry* entry = nullptr;
    if (archive_read_open_memory(a, file.data(), file.size()) == ARCHIVE_OK &&
        archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        char buffer[65536];
        for (;;) {
            la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
            if (n < 0) break;
            if (n == 0) {
                whole = true;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::int64_t>(text.size()) > limit) break;
        }
    }
    archive_read_free(a);
    return text;
}

bool IsPrefix(const std::string& a, const std::string& b) { return a.size() <= b.size() && b.compare(0, a.size(), a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EnterScratchDirectory();
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int mode = data[0] % 8;
    std::string file = rest, packedText;
    bool packed = false;
    if (mode >= 1 && mode <= 4) {
        // The rest is the text; a packed file read whole must give it back exactly.
        std::string (*const pack[])(const std::string&) = {Gzip, Xz, Bzip2, Zstd};
        packedText = rest;
        file = pack[mode - 1](rest);
        packed = true;
    } else if (mode >= 5 && size >= 4) {
        // Packed, then cut and one byte altered where the input's next bytes say.
        std::string (*const pack[])(const std::string&) = {Gzip, Xz, Zstd};
        const std::string text = rest.substr(3);
        file = pack[mode - 5](text);
        const std::size_t cut = file.size() * data[1] / 256;
        const std::size_t at = file.size() * data[2] / 256;
        if (data[3] & 1) file.resize(std::max<std::size_t>(cut, 1));
        if ((data[3] & 2) && at < file.size()) file[at] = static_cast<char>(file[at] ^ data[3]);
    }
    WriteWholeFile("PACKED.BIN", file);

    const std::int64_t before = HeldMemory();
    std::string ours;
    HoldOutcome outcome;
    {
        int fd = open("PACKED.BIN", O_RDONLY);
        FUZZ_CHECK(fd >= 0);
        HeldText held;
        outcome = HoldText(fd, held, TextLimit);
        close(fd);
        ours.resize(static_cast<std::size_t>(held.Size));
        FUZZ_CHECK(CopyHeld(held, 0, ours.data(), ours.size()) == ours.size());
        FUZZ_CHECK(static_cast<std::int64_t>(ours.size()) <= TextLimit);
    }
    FUZZ_CHECK(HeldMemory() == before);
    // Only a file that asks for a larger window than the memory left holds is refused.
    if (outcome.Result == HoldResult::TooLarge) {
        FUZZ_CHECK(ours.empty() && !packed);
        return 0;
    }

    const Compression format =
        CompressionOf(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    FUZZ_CHECK(outcome.Format == format);
    if (format == Compression::None) {
        FUZZ_CHECK(ours == file.substr(0, static_cast<std::size_t>(TextLimit)));
        FUZZ_CHECK(outcome.Result == HoldResult::Whole);
        return 0;
    }
    if (packed) {
        FUZZ_CHECK(outcome.Result == HoldResult::Whole);
        FUZZ_CHECK(ours == packedText);
    }
    // libarchive unpacks a text that is itself compressed once more: such a text is
    // checked against what was packed alone.
    if (BeginsLikeCompressed(ours)) return 0;
    bool theirsWhole = false;
    const std::string theirs = ArchiveReading(file, TextLimit, theirsWhole);
    // Both read the same stream: what one read the other read too, as far as it came.
    FUZZ_CHECK(IsPrefix(ours, theirs) || IsPrefix(theirs.substr(0, static_cast<std::size_t>(TextLimit)), ours));
    if (outcome.Result == HoldResult::Whole && !outcome.Cut && theirsWhole) FUZZ_CHECK(ours == theirs);
    return 0;
}
