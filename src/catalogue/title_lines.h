// Which title line of TOLWEN.INF belongs to which document of the folder, and the key
// a line the program writes begins with. Plain functions on plain records, so that any
// caller (the start-up merge, a command-line listing) takes the same decisions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A tag is "#" and four hexadecimal digits; a tagged line is the padded name, the tag,
// the title marker and the title.
constexpr std::size_t TitleTagWidth = 5;

// The tag made from a document's whole host name.
std::string TitleTag(std::string_view hostName);

// A document of the folder as the binding sees it.
struct BindingDocument {
    std::string HostName;
    std::string Padded;           // its DOS name without extension, padded or cut to 8
    std::string PreferredPadded;  // the same for the DOS name it has where no other name meets it
    std::string Tag;              // TitleTag(HostName)
    bool Alias = false;           // its DOS name is an alias (the host name is no 8.3 name)
    bool Displaced = false;       // another name of the folder holds the DOS name it would have
};

// Describes a document from its host name and the DOS name the folder gives it.
BindingDocument DescribeDocument(const std::string& hostName, std::string_view dosName);

// One line of the file after the menu title, as read.
struct TitleLine {
    std::string Raw;   // the bytes as the file holds them
    std::string Text;  // in code page 437
    std::string Name;  // its first 8 characters
    std::string Tag;   // the tag after them ("" for an untagged line)
    bool Utf8 = false; // its non-ASCII characters were read as UTF-8 (all, or all after the name)
    bool Titled = false;  // it holds more than its name: something a user may have written
    bool Cut = false;     // longer than was read
    std::size_t Number = 0;  // its line number in the file
};

// Reads a line: as UTF-8 when it is valid UTF-8, else as code page 437; a line whose
// name part is code page 437 and whose rest is UTF-8 (or the other way round, as two
// editors of either kind make it) is read part by part.
TitleLine ReadTitleLine(std::string_view raw, bool cut, std::size_t number);

// The menu title a bound line gives: an untagged line's first 30 characters, a tagged
// line's text from its marker on (30 characters).
std::string LineTitle(const TitleLine& line);

enum class LineFate : std::uint8_t {
    Bound,    // the line of a document
    Held,     // it may be one of several documents' line: kept as it is, bound to none
    Dropped,  // no document of the folder can be its own (or it repeats a document's line)
};

struct TitleBinding {
    std::vector<int> LineOf;      // per document: the index of its line, -1 for none
    std::vector<int> DocumentOf;  // per line: the document it is bound to, -1 for none
    std::vector<LineFate> Fate;   // per line
    std::vector<bool> Held;       // per document: a held line may be its own
    // Per document: passed over as newer than the file for a line it might own. It
    // needs a tagged line of its own before the next start, when it is no longer newer.
    std::vector<bool> PassedOver;
};

// Binds the lines to the documents. A tagged line belongs to the document whose host
// name gives its tag (the first such line). An untagged line belongs to the one
// document without a tagged line whose DOS name, now or where no other name meets it,
// begins with the line's name; where several could own it, those made after the file
// was last written (newerThanFile) are passed over; where it still cannot be told, the
// line is held and the documents show their padded names. A later line for a document
// that has its line already is dropped, and so is a line no document can own.
TitleBinding BindTitleLines(const std::vector<BindingDocument>& documents, const std::vector<TitleLine>& lines,
                            const std::function<bool(std::size_t document)>& newerThanFile);

// True when the line the program writes for the document must carry its tag: its
// padded name may stand for another document now or once others come or go (an alias,
// a name another holds, one base with two extensions, names that differ in case).
bool NeedsTitleTag(const std::vector<BindingDocument>& documents, std::size_t document);

// What a line for the document begins with: its padded name, and where it needs one,
// its tag and the title marker. A line of this key and any title binds to it.
std::string TitleLineKey(const std::vector<BindingDocument>& documents, std::size_t document);

// The line the program writes for a document that has none: the padded name alone or
// with a title text (marked, from the document's first line); tagged, the padded name,
// the tag, the marker and the text (the padded name where there is none).
std::string MadeTitleLine(const BindingDocument& document, bool tagged, std::string_view fileName,
                          std::string_view markedText);
