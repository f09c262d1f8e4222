// The commands for the author of a disk, run without a terminal: --list shows every
// document's catalogue name, title and file, --update writes TOLWEN.INF as a start
// would. Both work in the current directory and never read standard input.
#pragma once

#include <string>

// One line per document, tab-separated: the name its title line begins with, its
// title as the menu shows it, its file, and for a document the menu does not list a
// fourth field saying so; the menu's documents first, in its order. Writes nothing,
// removes nothing. err gets a line for each line of TOLWEN.INF that binds to no
// document. Returns the exit code: 0; 1 when TOLWEN.INF could not be read or a
// document could not be opened for its title; 2 when the folder lists nothing.
int ListCatalogue(std::string& out, std::string& err);

// Brings TOLWEN.INF up to date by the rules of a start. Returns 0 when it was up to
// date or has been written, else 1 with the start's line for standard error in err
// (2 when the folder lists nothing).
int UpdateCatalogue(std::string& err);

// The fourth field of a document the menu does not list.
inline constexpr const char* NotInMenuMark = "not in the menu";
