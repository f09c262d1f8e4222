// The catalogue file TOLWEN.INF: the menu title and one title line per document.
// Read once at start-up; written anew from the directory when it no longer matches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/short_string.h"

constexpr std::string_view CatalogueFileName = "TOLWEN.INF";

// How many characters of each line are read: the count line, a title line.
constexpr std::size_t CountLineWidth = 10;
constexpr std::size_t TitleLineWidth = 30;
// A title line belongs to a document when it begins with the padded document name.
constexpr std::size_t PaddedNameWidth = 8;
// How much of a document's marked first line goes into its title.
constexpr std::size_t DocumentTitleWidth = 21;

// True when the file did not hold what it should (missing, or its contents differ from
// what the merge makes of it); it is then rewritten where it can be.
extern bool CatalogueStale;
// Why the file could not be read or written ("" when all went well): the program then
// left it as it was, and says so on standard error at its end.
extern std::string CatalogueNotUpdated;

// A line of TOLWEN.INF that gives no document its title, for the file's author.
struct UnboundLine {
    std::size_t Number = 0;  // counted from 1
    std::string Text;        // in code page 437
    std::string Why;         // what is wrong with it, in code page 437
};

// One document of the folder as the file's author sees it.
struct CatalogueDocument {
    std::string Key;       // what its title line begins with (tag included), in code page 437
    std::string Title;     // its title as the menu shows it, in code page 437
    std::string HostName;  // its file
    bool InCatalogue = false;  // one of the catalogue's entries (false: the menu does not offer it)
};

// What working out the catalogue file came to.
struct CatalogueResult {
    std::string NotUpdated;        // why the file was left as it is (or, in a dry run, not read), or ""
    bool Written = false;          // new contents were written
    std::string UnopenedDocument;  // a document that could not be opened for its title,
    int DocumentError = 0;         // and the DOS number of that open (nothing was written)
    std::vector<UnboundLine> Unbound;       // a dry run's lines that bind to no document
    std::vector<CatalogueDocument> Documents;  // the entries' documents in their order, then the others
};

// A start works the file out and writes it where it must; a dry run makes the same
// decisions and writes or removes nothing.
enum class CatalogueRun { Start, DryRun };

// MergeCatalogueFile without the screen and the end of the program: the same rules,
// the same bytes written. After it the entries' titles are final (markers removed).
CatalogueResult WorkOutCatalogueFile(CatalogueRun run);

// The line for standard error when the file was left as it is for that reason.
std::string NotUpdatedNotice(std::string_view reason);

// Takes the menu title and the title lines from TOLWEN.INF and rewrites the file when
// it does not hold what it should. A title line belongs to the document whose padded
// name begins it, wherever it stands after the menu title (a count line that is no
// number is such a line too), the first one for each document; a document without one
// takes its marked first line, or keeps its padded name. Each line is read in the
// encoding it is valid in (UTF-8 or code page 437). A rewrite gives back the menu
// title and every kept title line whole, byte for byte as the file held them; it
// writes nothing when the file already holds those bytes, and nothing at all when the
// directory could not be listed. A file that cannot be read or written is left as it
// is: the titles worked out stand, and a line on standard error at the program's end
// names the reason. Ends the program only when a document cannot be opened for its
// title.
void MergeCatalogueFile();

// The count line as a number: blanks and tabs around it are passed over; then an
// optional sign and decimal digits or "$" and hexadecimal digits. Keeps the low 8
// bits; any other text is no number (nullopt).
std::optional<std::uint8_t> ConvertCount(std::string_view text);

// Removes everything up to and including the first title marker, if there is one.
void RemoveTitleMarker(String30& title);
