// Tabs in a document: each advances to the next multiple of 8 columns, filled with
// blanks, when the document is loaded, so every later step sees the text as laid out.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t TabWidth = 8;

// Writes text[0, length) with its tabs expanded to out, at most capacity characters;
// returns how many were written.
std::size_t ExpandTabs(const std::uint8_t* text, std::size_t length, std::uint8_t* out, std::size_t capacity);
