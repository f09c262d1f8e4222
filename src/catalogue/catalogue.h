// The catalogue of documents offered in the menu: up to ten entries with their
// titles, file names and extensions, filled by the directory scan and the
// catalogue file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/short_string.h"

struct CatalogueEntry {
    String30 Title;     // the text shown in the menu
    String20 FileName;  // the document's name without the dot and extension
    String4 Extension;  // the dot and the extension, such as ".TXT"
};

constexpr int CatalogueSlots = 12;
constexpr int CatalogueShown = 10;

struct CatalogueState {
    std::uint8_t Count = 0;
    // The directory could not be listed: the catalogue file is then never written,
    // since the scan knows nothing of the documents it describes.
    bool ListingFailed = false;
    std::array<CatalogueEntry, CatalogueSlots + 1> Entries{};  // 1-based: Entries[1..12]
};

extern CatalogueState Catalogue;

// The character that marks a title text: everything up to it is not shown.
constexpr char TitleMarker = static_cast<char>(0xFA);

// Resets the catalogue and MenuSpacing to their start values (for a new run and for tests).
void ResetCatalogue();
