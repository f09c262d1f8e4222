// The text inside a gzip, xz, bzip2 or zstd file: the format told by the file's first
// bytes, and a decoder that turns the file's bytes into that text piece by piece
// through the format's own library, loaded at the first file of its format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class Compression : std::uint8_t { None, Gzip, Xz, Bzip2, Zstd };

// Bytes from the start of a file that tell its format.
constexpr std::size_t CompressionMagicBytes = 10;

// The format whose magic number begins head[0, count); None for any other text.
Compression CompressionOf(const std::uint8_t* head, std::size_t count);

// How far a decoder has come.
enum class DecodeStatus : std::uint8_t {
    Going,    // more text may come: feed more of the file
    Ended,    // the compressed data ended whole (what follows it is not read)
    Damaged,  // the data is corrupt, or the file ended before it did
    TooLarge, // the format asks for more working memory than the memory left holds
};

struct TextDecoder {
    Compression Format = Compression::None;
    void* Stream = nullptr;   // the library's own state
    DecodeStatus Status = DecodeStatus::Going;
    bool MemberEnded = false; // gzip, bzip2: a member ended; another may follow
};

// True when the format's library is loaded (it is loaded now when it was not yet).
bool CanDecode(Compression format);

// Starts a decoder for the format; memoryRoom bounds the working memory a format may
// ask for (the window of xz and zstd). False when the format's library cannot be
// loaded (then the file is read as it stands).
bool StartDecoder(TextDecoder& decoder, Compression format, std::int64_t memoryRoom);

// Decodes from in[0, inCount) into out[0, outRoom); inputEnd: nothing of the file
// follows these bytes. used and made say how many bytes were taken and written. Once
// the status is no longer Going nothing more is taken or written.
void DecodeSome(TextDecoder& decoder, const std::uint8_t* in, std::size_t inCount, bool inputEnd,
                std::uint8_t* out, std::size_t outRoom, std::size_t& used, std::size_t& made);

// Gives the library's state back.
void EndDecoder(TextDecoder& decoder);

// The file name without its compression suffix (".gz", ".xz", ".bz2", ".zst" in any
// case) when what is left has an extension of its own ("LIESMICH.TXT.gz" gives
// "LIESMICH.TXT"); else the name itself.
std::string_view NameBehindCompression(std::string_view hostName);
