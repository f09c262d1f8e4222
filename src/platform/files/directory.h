// Directory search as a DOS program sees it: 8.3 names (valid names upper-cased,
// others as short aliases), attribute bits, and opening files by their DOS names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/short_string.h"

// Attribute bits of a directory entry.
constexpr std::uint8_t AttrReadOnly = 0x01;
constexpr std::uint8_t AttrHidden = 0x02;
constexpr std::uint8_t AttrSystem = 0x04;
constexpr std::uint8_t AttrVolume = 0x08;
constexpr std::uint8_t AttrDirectory = 0x10;
constexpr std::uint8_t AttrArchive = 0x20;

// What the listing alone says about an entry: a file, a directory, or not known until
// the entry is looked at (a link, or a file system that does not tell).
enum class HostKind : std::uint8_t { File, Directory, Unknown, Other };

struct FoundEntry {
    std::string HostName;
    String12 Name;
    HostKind Kind = HostKind::Unknown;
    bool OwnExtension = false;  // Name's extension is the host name's own, whole
};

using Listing = std::shared_ptr<const std::vector<FoundEntry>>;

struct DirectoryEntry {
    // Search state: the directory's listing, the positions in it whose names match,
    // and the next one to look at.
    Listing Found;
    std::vector<std::uint32_t> Matches;
    std::size_t Next = 0;
    std::uint8_t Mask = 0;
    // The entry last found.
    std::uint8_t Attr = 0;
    String12 Name;
    std::string HostName;  // the host file's own name
    // The extension of Name is the host name's own extension, whole (a name cut to its
    // alias, such as "liste.txt2" as LIST~123.TXT, has an extension it does not own).
    bool OwnExtension = false;
};

// 0 after an entry was found, else the DOS code (18: no more entries).
extern int SearchStatus;

// The entries whose files the searches have looked at so far (a count for tests: what a
// name or readdir's type rules out is never looked at).
extern std::uint64_t ExaminedEntries;

// Searches the current directory for names matching the DOS pattern ("*.*", "*.TXT",
// "A?.DOC") among entries whose attributes the mask allows. The directory is read
// once by name; only the entries actually delivered are looked at (their
// attributes), so a search that stops early costs nothing for the rest.
// filter: a look at each matching DOS name (and whether its extension is the host name's
// own) before its entry is looked at; false passes over it, so a search for a few kinds
// of name in a large folder looks at those alone.
using NameFilter = bool (*)(std::string_view dosName, bool ownExtension);
void FindFirstEntry(std::string_view pattern, std::uint8_t attributeMask, DirectoryEntry& entry,
                    NameFilter filter = nullptr);
void FindNextEntry(DirectoryEntry& entry);

// The host path of a file of the current directory named by its DOS name. A name the
// last search delivered stands for the host file it was delivered for, for as long as
// the program runs in that directory: "" once that file is gone, so a name never comes
// to mean another file. Any other name: the exact host name first, then the entry whose
// delivered name equals it; "" when none.
std::string HostNameFor(std::string_view dosName);

// Every entry of the current directory by name, sorted (the last search's listing while
// the directory is unchanged); nullptr when the directory cannot be read.
Listing CurrentListing();
