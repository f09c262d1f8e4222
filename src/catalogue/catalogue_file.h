// The catalogue file TOLWEN.INF: the menu title and one title line per document.
// Read once at start-up; written anew from the directory when it no longer matches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/short_string.h"

constexpr std::string_view CatalogueFileName = "TOLWEN.INF";
constexpr int TitleLineLimit = 40;

// How many characters of each line are read: the count line, a title line.
constexpr std::size_t CountLineWidth = 10;
constexpr std::size_t TitleLineWidth = 30;
// A title line fits its entry when it begins with the padded document name.
constexpr std::size_t PaddedNameWidth = 8;
// How much of a document's marked first line goes into its title.
constexpr std::size_t DocumentTitleWidth = 21;

// True when the file is missing or no longer matches the catalogue; it is then rewritten.
extern bool CatalogueStale;
// The title lines read from the file, 1-based: TitleLines[1..40].
extern std::array<String30, TitleLineLimit + 1> TitleLines;

// Takes the menu title and the fitting title lines from TOLWEN.INF, rewrites the
// file when it is stale, and removes the marked prefix from every title. A rewrite
// gives back the menu title and every kept title line byte for byte as the file held
// them; it writes nothing when the file already holds its bytes, and nothing at all
// when the directory could not be listed. A count line that is no number is read as
// the number of title lines that follow (up to 40), so no title is lost. Ends the
// program when a document cannot be opened for the rewrite, or when the catalogue
// cannot be read or written.
void MergeCatalogueFile();

// The count line as a number: blanks and tabs around it are passed over; then an
// optional sign and decimal digits or "$" and hexadecimal digits. Keeps the low 8
// bits; any other text is no number (nullopt).
std::optional<std::uint8_t> ConvertCount(std::string_view text);

// Removes everything up to and including the first title marker, if there is one.
void RemoveTitleMarker(String30& title);
