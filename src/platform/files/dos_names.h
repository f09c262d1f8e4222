// The mapping of host file names to the 8.3 names a DOS program sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when the name is a valid 8.3 name in any case: a base of 1 to 8 and an
// optional extension of 1 to 3 characters that DOS allows.
bool IsValidDosName(std::string_view hostName);

// The DOS names of a directory's host names (same order as given): valid names
// upper-cased, the others as aliases PREF~NNN.EXT: the first four allowed characters
// of the name, "~" and a three-digit number from a hash of the host name, and the first
// three of its last extension. An alias depends only on its own host name; only where
// two names would still meet does the later one in sorted order take the next free
// number (beyond 999 of them, a longer number and a shorter prefix).
// Names are in code page 437; non-ASCII letters map to their code page 437 forms.
std::vector<std::string> MapDosNames(const std::vector<std::string>& hostNames);

// The DOS name a host name gets in a folder where no other name meets it: the name it
// keeps whenever the names it meets are gone.
std::string PreferredDosName(const std::string& hostName);

// True when a DOS name matches a DOS wildcard pattern ("*.*", "*.TXT", "A?.DOC"):
// name and extension are compared as fields of 8 and 3 characters, "?" matches any
// character or the end, "*" fills the rest of its field with "?". Case does not count.
bool MatchesDosPattern(std::string_view name, std::string_view pattern);

// A code page 437 name upper-cased as DOS does (ASCII letters and the accented
// letters that code page 437 has in both cases, such as \x81 to \x9A).
std::string DosUpperCase(std::string_view name);

// The host name's own extension: what follows its last dot, "" when it has none (a
// leading dot, as in ".profile", marks a hidden name, not an extension).
std::string_view OwnExtension(std::string_view hostName);

// True when the DOS name's extension is the host name's own extension, whole and
// upper-cased: "liste.txt" as LISTE.TXT, but not "liste.txt2" as LIST~123.TXT.
bool KeepsOwnExtension(std::string_view hostName, std::string_view dosName);
