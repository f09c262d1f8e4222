// Which blocks of a document read from its file may hold a search term: their bytes in
// the file are looked at as they are, on the loader's threads, so a search passes over
// the blocks that cannot hold the term without decoding them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "viewer/byte_scan.h"
#include "viewer/viewer_state.h"

// True when bytes[0, count) hold a byte that the decoding may turn into text that holds
// the term where the bytes themselves do not: a backspace (overstrike), a tab where the
// term holds a blank (tabs become blanks), and in a text read as UTF-8 a character whose
// codes (FixedReading: its code page 437 code or stand-in) may be part of the term's place
// or join two of its parts (a dropped or composing character, one whose codes hold a byte
// of the term), or, for a term not of printable ASCII, any byte from 80h up. Every other
// byte is its own code or ends a line. cut: the bytes go on beyond count, so a
// character cut off at the end may be one of those.
bool BytesMayChangeTheTerm(const std::uint8_t* bytes, std::size_t count, std::string_view term, bool utf8, bool cut);

// The first of the blocks [first, first + count) of a paged store that may hold a piece
// with the term, or first + count where none may: a block may when its bytes (those of its
// lines, from its checkpoint to the next one) hold the term or a byte that
// BytesMayChangeTheTerm names. The blocks are looked at by the loader's threads in file
// order, and those after the first that may are left. A read error ends the program
// through FatalError with its number; a signal that ends the program is answered.
std::size_t FirstBlockThatMayHold(const PieceStore& store, std::size_t first, std::size_t count, std::string_view term,
                                  const Probe& probe);
