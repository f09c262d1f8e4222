// Decoding compressed files through zlib, liblzma, libbz2 and libzstd. Each library is
// loaded at the first file of its format (as libcups is at the first print run), so a
// start that meets no compressed file pays nothing for them.
#include "platform/files/compressed_text.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace {

// The most bytes handed to a library in one call (their counts are 32 bits wide).
constexpr std::size_t MaxStep = std::size_t{1} << 30;

// Load records its outcome here; Failed is final for the run, so an absent library is not searched
// for again at each file.
enum class LoadState : std::uint8_t { NotTried, Loaded, Failed };

// F comes from the table field and dlsym knows no types, so nothing checks that name and field
// belong together. The field is written only when the symbol exists.
template <typename F>
bool Resolve(void* library, const char* name, F& into) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) return false;
    into = reinterpret_cast<F>(symbol);
    return true;
}

// decltype takes each signature from the library's header without referring to the function, so
// these tables need no link to the library. inflateInit2_ is the function behind zlib's
// inflateInit2 macro; dlsym cannot look up a macro.
struct ZlibFunctions {
    decltype(&inflateInit2_) InflateInit2 = nullptr;
    decltype(&inflate) Inflate = nullptr;
    decltype(&inflateReset) InflateReset = nullptr;
    decltype(&inflateEnd) InflateEnd = nullptr;
};
struct LzmaFunctions {
    decltype(&lzma_stream_decoder) StreamDecoder = nullptr;
    decltype(&lzma_code) Code = nullptr;
    decltype(&lzma_end) End = nullptr;
};
struct Bzip2Functions {
    decltype(&BZ2_bzDecompressInit) Init = nullptr;
    decltype(&BZ2_bzDecompress) Decompress = nullptr;
    decltype(&BZ2_bzDecompressEnd) End = nullptr;
};
struct ZstdFunctions {
    decltype(&ZSTD_createDStream) Create = nullptr;
    decltype(&ZSTD_freeDStream) Free = nullptr;
    decltype(&ZSTD_DCtx_setParameter) SetParameter = nullptr;
    decltype(&ZSTD_decompressStream) Decompress = nullptr;
    decltype(&ZSTD_isError) IsError = nullptr;
    decltype(&ZSTD_getErrorCode) ErrorCode = nullptr;
};

ZlibFunctions Zlib;
LzmaFunctions Lzma;
Bzip2Functions Bzip2;
ZstdFunctions Zstd;
LoadState ZlibState = LoadState::NotTried, LzmaState = LoadState::NotTried, Bzip2State = LoadState::NotTried,
          ZstdState = LoadState::NotTried;

// Loads a library once; resolve names its functions. The library stays loaded.
template <typename Table, typename ResolveAll>
bool Load(LoadState& state, Table& table, const char* soname, ResolveAll resolveAll) {
    if (state != LoadState::NotTried) return state == LoadState::Loaded;
    // Set before the attempt, so each early return below leaves Failed behind. RTLD_NOW binds the
    // library's functions here, where a missing one is a failed load and not a crash in the middle
    // of decoding.
    state = LoadState::Failed;
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    // Filled apart from the shared table, which therefore gets either the whole set of functions
    // or none.
    Table found{};
    if (!resolveAll(library, found)) {
        dlclose(library);
        return false;
    }
    table = found;
    state = LoadState::Loaded;
    return true;
}

// A format counts as available only when its library and all the functions listed for it are
// found. The numbers in the library names select a binary interface, which must agree with the
// headers the tables are typed from.
bool LoadFor(Compression format) {
    switch (format) {
    case Compression::Gzip:
        return Load(ZlibState, Zlib, "libz.so.1", [](void* l, ZlibFunctions& f) {
            return Resolve(l, "inflateInit2_", f.InflateInit2) && Resolve(l, "inflate", f.Inflate) &&
                   Resolve(l, "inflateReset", f.InflateReset) && Resolve(l, "inflateEnd", f.InflateEnd);
        });
    case Compression::Xz:
        return Load(LzmaState, Lzma, "liblzma.so.5", [](void* l, LzmaFunctions& f) {
            return Resolve(l, "lzma_stream_decoder", f.StreamDecoder) && Resolve(l, "lzma_code", f.Code) &&
                   Resolve(l, "lzma_end", f.End);
        });
    case Compression::Bzip2:
        return Load(Bzip2State, Bzip2, "libbz2.so.1.0", [](void* l, Bzip2Functions& f) {
            return Resolve(l, "BZ2_bzDecompressInit", f.Init) && Resolve(l, "BZ2_bzDecompress", f.Decompress) &&
                   Resolve(l, "BZ2_bzDecompressEnd", f.End);
        });
    case Compression::Zstd:
        return Load(ZstdState, Zstd, "libzstd.so.1", [](void* l, ZstdFunctions& f) {
            return Resolve(l, "ZSTD_createDStream", f.Create) && Resolve(l, "ZSTD_freeDStream", f.Free) &&
                   Resolve(l, "ZSTD_DCtx_setParameter", f.SetParameter) &&
                   Resolve(l, "ZSTD_decompressStream", f.Decompress) && Resolve(l, "ZSTD_isError", f.IsError) &&
                   Resolve(l, "ZSTD_getErrorCode", f.ErrorCode);
        });
    case Compression::None: break;
    }
    return false;
}

constexpr std::uint8_t GzipMagic[] = {0x1F, 0x8B, 0x08};
constexpr std::uint8_t XzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr std::uint8_t ZstdMagic[] = {0x28, 0xB5, 0x2F, 0xFD};
// A bzip2 stream: "BZh", the block size digit, then a block's or the end's magic.
constexpr std::uint8_t Bzip2Block[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr std::uint8_t Bzip2End[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

template <std::size_t N>
bool Begins(const std::uint8_t* bytes, std::size_t count, const std::uint8_t (&magic)[N]) {
    return count >= N && std::memcmp(bytes, magic, N) == 0;
}

// Ten bytes are needed: four of header and six of magic. An empty bzip2 file has no block, so its
// end magic comes straight after the digit.
bool BeginsBzip2(const std::uint8_t* b, std::size_t count) {
    if (count < 10 || b[0] != 'B' || b[1] != 'Z' || b[2] != 'h' || b[3] < '1' || b[3] > '9') return false;
    return Begins(b + 4, count - 4, Bzip2Block) || Begins(b + 4, count - 4, Bzip2End);
}

// True when what follows a member may begin another one: false when it surely does
// not; waiting (nothing decided yet) when too few bytes are there to tell.
bool NextMemberFollows(Compression format, const std::uint8_t* in, std::size_t count, bool inputEnd, bool& waiting) {
    // With one byte of gzip input and more to come, waiting is true and nothing is decided; the
    // same single byte at the file's end means that no member follows.
    const std::size_t need = format == Compression::Gzip ? 2 : 10;
    waiting = count < need && !inputEnd;
    if (waiting || count < need) return false;
    return format == Compression::Gzip ? (in[0] == 0x1F && in[1] == 0x8B) : BeginsBzip2(in, count);
}

// The largest power of two, as its log from 10 to 31, whose window fits the room.
int WindowLogFor(std::int64_t room) {
    // A room of 100 MiB gives 26, since 2^26 is 64 MiB and 2^27 is 128 MiB. A room under 2 KiB,
    // zero and negative included, gives 10. The shift is done in 64 bits because 2^31 does not fit
    // a 32-bit int.
    int log = 10;
    while (log < 31 && (std::int64_t{1} << (log + 1)) <= room) ++log;
    return log;
}

void DecodeGzip(TextDecoder& d, const std::uint8_t* in, std::size_t inCount, bool inputEnd, std::uint8_t* out,
                std::size_t outRoom, std::size_t& used, std::size_t& made) {
    auto* z = static_cast<z_stream*>(d.Stream);
    // A member's end is only noted when it is met, because the bytes after it may not be in the
    // buffer yet; the next call decides here. While waiting, used and made stay 0 and MemberEnded
    // stays set, so the caller must bring the same bytes again with more behind them.
    if (d.MemberEnded) {
        bool waiting = false;
        if (!NextMemberFollows(Compression::Gzip, in, inCount, inputEnd, waiting)) {
            if (!waiting) d.Status = DecodeStatus::Ended;  // what follows the data is not read
            return;
        }
        Zlib.InflateReset(z);
        d.MemberEnded = false;
    }
    z->next_in = const_cast<Bytef*>(in);
    // Without the cap, a count of 4 GiB would be cut to 0 by a 32-bit cast. After a capped step
    // used is below inCount, and the rest has to be passed again.
    z->avail_in = static_cast<uInt>(std::min(inCount, MaxStep));
    z->next_out = out;
    z->avail_out = static_cast<uInt>(std::min(outRoom, MaxStep));
    int result = Zlib.Inflate(z, Z_NO_FLUSH);
    used = static_cast<std::size_t>(z->next_in - in);
    made = static_cast<std::size_t>(z->next_out - out);
    // Z_BUF_ERROR only says that no progress was possible, so it goes on to the last test. There,
    // all input taken at the file's end with output room to spare means the stream still wants
    // data. A full output proves nothing, as zlib may hold more back.
    if (result == Z_STREAM_END) d.MemberEnded = true;
    else if (result == Z_MEM_ERROR) d.Status = DecodeStatus::TooLarge;
    else if (result != Z_OK && result != Z_BUF_ERROR) d.Status = DecodeStatus::Damaged;
    else if (inputEnd && used == inCount && made < outRoom) d.Status = DecodeStatus::Damaged;  // cut short
}

void DecodeBzip2(TextDecoder& d, const std::uint8_t* in, std::size_t inCount, bool inputEnd, std::uint8_t* out,
                 std::size_t outRoom, std::size_t& used, std::size_t& made) {
    auto* b = static_cast<bz_stream*>(d.Stream);
    if (d.MemberEnded) {
        bool waiting = false;
        if (!NextMemberFollows(Compression::Bzip2, in, inCount, inputEnd, waiting)) {
            if (!waiting) d.Status = DecodeStatus::Ended;
            return;
        }
        // libbz2 has no reset, so the old state is freed and a new one built in the same
        // bz_stream. If Init fails, d.Stream still owns the struct and EndDecoder deletes it.
        Bzip2.End(b);
        *b = bz_stream{};
        if (Bzip2.Init(b, 0, 0) != BZ_OK) {
            d.Status = DecodeStatus::TooLarge;
            return;
        }
        d.MemberEnded = false;
    }
    b->next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    b->avail_in = static_cast<unsigned>(std::min(inCount, MaxStep));
    b->next_out = reinterpret_cast<char*>(out);
    b->avail_out = static_cast<unsigned>(std::min(outRoom, MaxStep));
    int result = Bzip2.Decompress(b);
    used = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(b->next_in) - in);
    made = static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(b->next_out) - out);
    if (result == BZ_STREAM_END) d.MemberEnded = true;
    else if (result == BZ_MEM_ERROR) d.Status = DecodeStatus::TooLarge;
    else if (result != BZ_OK) d.Status = DecodeStatus::Damaged;
    else if (inputEnd && used == inCount && made < outRoom) d.Status = DecodeStatus::Damaged;
}

// There is no member handling here: StartDecoder asks for LZMA_CONCATENATED, so liblzma steps from
// stream to stream itself and reports the end only under LZMA_FINISH. Once inputEnd has been
// passed, each further call must bring exactly the unused rest of the input, or liblzma reports a
// misuse, which ends as Damaged.
void DecodeXz(TextDecoder& d, const std::uint8_t* in, std::size_t inCount, bool inputEnd, std::uint8_t* out,
              std::size_t outRoom, std::size_t& used, std::size_t& made) {
    auto* x = static_cast<lzma_stream*>(d.Stream);
    x->next_in = in;
    x->avail_in = inCount;
    x->next_out = out;
    x->avail_out = outRoom;
    lzma_ret result = Lzma.Code(x, inputEnd ? LZMA_FINISH : LZMA_RUN);
    used = static_cast<std::size_t>(x->next_in - in);
    made = static_cast<std::size_t>(x->next_out - out);
    // A file cut short may first give LZMA_OK without progress; the closing check in DecodeSome
    // turns that into Damaged.
    if (result == LZMA_STREAM_END) d.Status = DecodeStatus::Ended;
    else if (result == LZMA_MEM_ERROR || result == LZMA_MEMLIMIT_ERROR) d.Status = DecodeStatus::TooLarge;
    else if (result == LZMA_BUF_ERROR && made == outRoom) return;  // only the output was full
    else if (result != LZMA_OK) d.Status = DecodeStatus::Damaged;
}

void DecodeZstd(TextDecoder& d, const std::uint8_t* in, std::size_t inCount, bool inputEnd, std::uint8_t* out,
                std::size_t outRoom, std::size_t& used, std::size_t& made) {
    auto* z = static_cast<ZSTD_DStream*>(d.Stream);
    // The file ends after a whole frame: the decoder would wait for the next one.
    if (d.MemberEnded && inCount == 0 && inputEnd) {
        d.Status = DecodeStatus::Ended;
        return;
    }
    // zstd starts the next frame by itself on further input, so nothing is reset between frames.
    // Bytes that begin no frame come back as an error, whereas behind gzip and bzip2 data they are
    // left unread.
    ZSTD_inBuffer input{in, inCount, 0};
    ZSTD_outBuffer output{out, outRoom, 0};
    std::size_t result = Zstd.Decompress(z, &output, &input);
    used = input.pos;
    made = output.pos;
    if (Zstd.IsError(result)) {
        // A window that is too large refers to the limit set in StartDecoder: the data need not be
        // damaged, it asks for more memory than was granted.
        ZSTD_ErrorCode code = Zstd.ErrorCode(result);
        d.Status = code == ZSTD_error_frameParameter_windowTooLarge || code == ZSTD_error_memory_allocation
                       ? DecodeStatus::TooLarge
                       : DecodeStatus::Damaged;
        return;
    }
    // A frame is whole when the answer is 0; the next bytes may begin another frame.
    d.MemberEnded = result == 0;
    // Until the file's last input is used up and the output has room to spare, more may come, so
    // no verdict is given.
    if (!inputEnd || used < inCount || made == outRoom) return;
    d.Status = d.MemberEnded ? DecodeStatus::Ended : DecodeStatus::Damaged;
}

}  // namespace

// Goes by content, not by name. The head should hold ten bytes where the file has them, because a
// bzip2 start is not recognised in fewer. The four starts differ in their first byte, so the order
// of the tests does not matter.
Compression CompressionOf(const std::uint8_t* head, std::size_t count) {
    if (Begins(head, count, GzipMagic)) return Compression::Gzip;
    if (Begins(head, count, XzMagic)) return Compression::Xz;
    if (Begins(head, count, ZstdMagic)) return Compression::Zstd;
    if (BeginsBzip2(head, count)) return Compression::Bzip2;
    return Compression::None;
}

bool CanDecode(Compression format) { return LoadFor(format); }

// Overwrites d without freeing it, so an open decoder must go through EndDecoder first. On false,
// d.Stream is null and nothing is left to free. Only xz and zstd look at memoryRoom.
bool StartDecoder(TextDecoder& d, Compression format, std::int64_t memoryRoom) {
    d = TextDecoder{};
    if (format == Compression::None || !LoadFor(format)) return false;
    d.Format = format;
    switch (format) {
    case Compression::Gzip: {
        auto* z = new (std::nothrow) z_stream{};
        if (z == nullptr) return false;
        // 15 + 16: a gzip header and trailer around the deflate data.
        if (Zlib.InflateInit2(z, 15 + 16, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
            delete z;
            return false;
        }
        d.Stream = z;
        return true;
    }
    case Compression::Xz: {
        auto* x = new (std::nothrow) lzma_stream(LZMA_STREAM_INIT);
        if (x == nullptr) return false;
        // A negative room cast to unsigned would become an enormous limit, so zero and below turn
        // into 1, which liblzma answers with a memory limit error at the first block.
        const std::uint64_t limit = memoryRoom > 0 ? static_cast<std::uint64_t>(memoryRoom) : 1;
        if (Lzma.StreamDecoder(x, limit, LZMA_CONCATENATED) != LZMA_OK) {
            delete x;
            return false;
        }
        d.Stream = x;
        return true;
    }
    case Compression::Bzip2: {
        auto* b = new (std::nothrow) bz_stream{};
        if (b == nullptr) return false;
        if (Bzip2.Init(b, 0, 0) != BZ_OK) {
            delete b;
            return false;
        }
        d.Stream = b;
        return true;
    }
    case Compression::Zstd: {
        // zstd allocates this object itself, so EndDecoder returns it through Free and not delete.
        ZSTD_DStream* z = Zstd.Create();
        if (z == nullptr) return false;
        Zstd.SetParameter(z, ZSTD_d_windowLogMax, WindowLogFor(memoryRoom));
        d.Stream = z;
        return true;
    }
    case Compression::None: break;
    }
    return false;
}

// Takes one step. The caller drops the used bytes from its input, keeps the made bytes and calls
// again while Status is Going. The call that ends the decoding can still have made bytes, so they
// must be taken before the status is acted on.
void DecodeSome(TextDecoder& d, const std::uint8_t* in, std::size_t inCount, bool inputEnd, std::uint8_t* out,
                std::size_t outRoom, std::size_t& used, std::size_t& made) {
    used = made = 0;
    if (d.Status != DecodeStatus::Going || d.Stream == nullptr) return;
    switch (d.Format) {
    case Compression::Gzip: DecodeGzip(d, in, inCount, inputEnd, out, outRoom, used, made); break;
    case Compression::Bzip2: DecodeBzip2(d, in, inCount, inputEnd, out, outRoom, used, made); break;
    case Compression::Xz: DecodeXz(d, in, inCount, inputEnd, out, outRoom, used, made); break;
    case Compression::Zstd: DecodeZstd(d, in, inCount, inputEnd, out, outRoom, used, made); break;
    case Compression::None: break;
    }
    // A decoder that can neither take nor give anything more at the file's end never ends.
    if (d.Status == DecodeStatus::Going && inputEnd && used == 0 && made == 0 && outRoom > 0 && !d.MemberEnded)
        d.Status = DecodeStatus::Damaged;
}

// A second call, or one after a failed start, finds Stream null and does nothing.
void EndDecoder(TextDecoder& d) {
    if (d.Stream == nullptr) return;
    switch (d.Format) {
    case Compression::Gzip:
        // The library's End finds its inner memory through the struct, so it must run before
        // delete.
        Zlib.InflateEnd(static_cast<z_stream*>(d.Stream));
        delete static_cast<z_stream*>(d.Stream);
        break;
    case Compression::Xz:
        Lzma.End(static_cast<lzma_stream*>(d.Stream));
        delete static_cast<lzma_stream*>(d.Stream);
        break;
    case Compression::Bzip2:
        Bzip2.End(static_cast<bz_stream*>(d.Stream));
        delete static_cast<bz_stream*>(d.Stream);
        break;
    case Compression::Zstd: Zstd.Free(static_cast<ZSTD_DStream*>(d.Stream)); break;
    case Compression::None: break;
    }
    d.Stream = nullptr;
}

// Takes off one compression suffix and gives a view into the caller's string: notes.txt.gz gives
// notes.txt, and a.txt.gz.gz gives a.txt.gz. The names archive.gz and .profile.gz come back whole,
// because archive and .profile have no extension of their own.
std::string_view NameBehindCompression(std::string_view hostName) {
    static constexpr std::string_view Suffixes[] = {".gz", ".xz", ".bz2", ".zst"};
    for (std::string_view suffix : Suffixes) {
        if (hostName.size() <= suffix.size()) continue;
        std::string_view tail = hostName.substr(hostName.size() - suffix.size());
        // Setting bit 0x20 lowers ASCII letters, so .GZ matches too; the dot and the digit 2 have
        // that bit already.
        bool same = true;
        for (std::size_t i = 0; i < suffix.size(); ++i)
            same = same && (tail[i] | 0x20) == suffix[i];
        if (!same) continue;
        std::string_view rest = hostName.substr(0, hostName.size() - suffix.size());
        // What is left must have an extension of its own, after a dot that does not lead the name.
        std::size_t start = rest.find_first_not_of('.');
        std::size_t dot = rest.rfind('.');
        if (start == std::string_view::npos || dot == std::string_view::npos || dot < start || dot + 1 == rest.size())
            return hostName;
        return rest;
    }
    return hostName;
}
