// The directory scan: the sorted names of the current directory and the documents
// among them, which fill the catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/short_string.h"

// The most documents the scan sorts: beyond them, they stay in directory order.
constexpr int DocumentListLimit = 112;

// One name of the directory list and the attribute its entry was found with.
struct ListedName {
    String12 Name;
    std::uint8_t Attr = 0;
    bool OwnExtension = false;  // the name's extension is the file's own, whole
    std::string HostName;       // the host file's own name
};

// The names of the current directory that match the mask (directories with a
// trailing backslash, blanks removed), sorted by code page 437 codes.
std::vector<ListedName> ListDirectory(std::string_view mask);

// True when a host file name has an accepted extension as its own (after its last
// dot), in any case: the names of the folder's documents.
bool IsDocumentHostName(std::string_view hostName);

// Fills the catalogue, FolderDocuments and MenuSpacing from the current directory.
// Every name of the folder is looked at; up to 112 documents are sorted, more stay in
// directory order, and the first ten are offered. Only regular files
// can be documents: a directory never is, whatever its name. A document's name has a
// dot and an accepted extension that is the file's own extension, whole (so no name
// without a dot, and not "liste.txt2" or "Bericht.docx"). A directory that lists
// no entry at all (not even "." and "..": it cannot be read) sets ListingFailed.
void ScanDocuments(std::string_view mask);
// The same scan without the dialog, for a run without a screen: false when the
// directory listed no entry at all (ListingFailed is then set).
bool CollectDocuments(std::string_view mask);

extern const std::string_view ExcludedNames;
