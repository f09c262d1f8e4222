// The directory scan: the sorted names of the current directory and the documents
// among them, which fill the catalogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/short_string.h"

constexpr int DirectoryListLimit = 112;

// The names of the current directory that match the mask (directories with a
// trailing backslash, blanks removed), at most 112, sorted by code page 437 codes.
std::vector<String12> ListDirectory(std::string_view mask);

// Fills the catalogue and MenuSpacing from the current directory.
void ScanDocuments(std::string_view mask);

extern const std::string_view ExcludedNames;
