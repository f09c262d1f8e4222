// One line of a document as the store keeps it: its first 255 characters in code page
// 437, read as UTF-8 (composed first, a malformed byte shown as its own code page 437
// glyph) or as code page 437 bytes, with overstrike shown as the character alone and
// the file's tabs laid out to their stops; and the evidence that tells a UTF-8 text
// with a few stray bytes from a code page 437 one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The characters of a line that are kept.
constexpr std::size_t LineKeptCharacters = 255;
// A line's characters are taken from those that begin in its first bytes: enough for
// the kept characters whatever their encoding (a sequence that begins there may use
// up to three bytes more).
constexpr std::size_t LineWindowBytes = 4 * LineKeptCharacters;
// A tab of the file advances to the next multiple of this many columns.
constexpr std::size_t LineTabWidth = 8;

// What the bytes from 80h up of lines say about their encoding: characters that are
// valid UTF-8 of more than one byte, and malformed places (a byte that begins no
// valid sequence, with the continuation bytes that belong to it).
struct Utf8Evidence {
    std::uint64_t Valid = 0;
    std::uint64_t Malformed = 0;
};

// Adds the evidence of the characters beginning in the line's first LineWindowBytes
// of bytes[0, count) (the line, or at least its first LineWindowBytes + 3 bytes).
void AddLineEvidence(Utf8Evidence& evidence, const std::uint8_t* bytes, std::size_t count);

// A text is read as UTF-8 when it holds a valid non-ASCII character and no more
// malformed places than such characters; any other as code page 437.
inline bool EvidenceSaysUtf8(const Utf8Evidence& e) { return e.Valid > 0 && e.Malformed <= e.Valid; }

// Marks of a stored character.
constexpr std::uint8_t CodeBright = 1;  // overstruck by itself: shown bright
constexpr std::uint8_t CodeGlyph = 2;   // a code below 20h that stands for a character's glyph, not a control byte

struct DecodedLine {
    std::uint8_t Codes[LineKeptCharacters];
    std::uint8_t Marks[LineKeptCharacters];
    std::size_t Length = 0;
    bool Marked = false;  // a character has a mark
};

// Decodes the line bytes[0, count) (the whole line, or at least its first
// LineWindowBytes + 3 bytes). utf8: each valid character is its code page 437 code
// or its stand-in (nothing for a character the transliteration drops), after the
// valid stretches are composed (NFC); a malformed byte is its own code. Else every
// byte is its own code. Then "x BS x" is x, bright, "_ BS x" and "x BS _" are x, and
// a tab byte of the file becomes blanks to the next stop. skipMark: a byte order mark
// at the start is no character.
void DecodeDocumentLine(const std::uint8_t* bytes, std::size_t count, bool utf8, bool skipMark, DecodedLine& out);

// The codes a character from 80h up, read as UTF-8, puts into a piece wherever it stands:
// its code page 437 code, or its stand-in (none for a character that is dropped). False for
// a character that may take part in a composition, whose reading depends on its neighbours.
// The search's look at a file's bytes relies on it: a character whose codes are not empty
// and hold no byte of a term cannot be part of the term's place in a piece, nor join two
// of its parts.
bool FixedReading(char32_t ch, std::string_view& codes);

// Valid UTF-8 text in composed form (NFC); text without a character that may compose
// comes back as it is.
std::string ComposedUtf8(std::string_view text);

// True when bytes[0, count) of a line that is read byte for byte needs
// DecodeDocumentLine all the same: a tab or a backspace among its first 256 bytes.
bool NeedsLineLayout(const std::uint8_t* bytes, std::size_t count);
