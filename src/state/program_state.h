// The program-wide state the shell owns and the catalogue and viewer share: the
// catalogue of documents, the menu's item list and title, the selected entry and the
// menu spacing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/runtime/short_string.h"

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

extern String255 MenuItemList;
extern String255 MenuTitle;
extern std::uint8_t SelectedIndex;
extern std::uint8_t MenuSpacing;
extern std::uint8_t MenuExitCode;

// Sets the shell's state back to its start values.
void ResetShellState();
