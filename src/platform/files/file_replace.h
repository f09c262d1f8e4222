// Putting new contents into a file of the current directory: nothing is written when
// the file already holds them; otherwise a complete temporary file replaces it, or,
// where that would lose something (a folder that cannot be written or only be added
// to, hard links, an owner, ACL or extended attribute the new file cannot be given),
// the file is rewritten in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a replacement came to: Error 0 or the DOS number of the failure, Reason the
// host's words for it ("Permission denied", "Read-only file system", "not a regular
// file", ...), Unchanged when the file already held the bytes.
struct ReplaceResult {
    int Error = 0;
    std::string Reason;
    bool Unchanged = false;
};

// What a caller may refuse beyond the usual: a file of more than one hard link (its
// other names would change with it), and a symbolic link whose target's name the
// caller names (say, a document of the folder).
struct ReplaceGuard {
    bool SingleLinkOnly = false;
    bool (*RefusedTarget)(std::string_view targetName) = nullptr;
    const char* RefusedReason = "symbolic link to a file that is not to be written";
};

// Makes the file that name finds in the current directory hold exactly bytes (created
// when missing). A symbolic link is written through only when the file it ends at is a
// regular file in the same folder; any other link, and anything but a regular file, is
// refused and left as it is. Keeps the file's owner, group, mode, ACL, extended
// attributes and hard links. On a failure no temporary is left, and a file replaced
// through a temporary keeps its old contents.
// Where no temporary can be made beside it (no room for a new entry, a name too long),
// an existing file of one link is rewritten in place. A guard adds its refusals.
ReplaceResult ReplaceFile(const std::string& name, std::string_view bytes, const ReplaceGuard* guard = nullptr);
// ReplaceFile's DOS number alone.
int ReplaceFileContents(const std::string& name, std::string_view bytes);

// True for a name of the exact form this module's temporaries of target have:
// "." + target + ".tolwen-partial-XXXXXX" with six letters or digits.
bool IsTemporaryNameOf(std::string_view name, std::string_view target);

// Removes the temporaries that killed runs left in the current directory beside the
// files named (names of the current directory): names of their temporaries' exact
// form that are regular files of one link no running write holds locked.
void RemoveLeftoverTemporaries(const std::vector<std::string>& targets);

// The name in the current directory that a symbolic link of the current directory ends
// at, when the chain of links ends at a name of this same folder; "" for anything else
// (no link, a link out of the folder, a chain that does not end).
std::string LinkTargetInFolder(const std::string& name);
// True when name is a symbolic link (of any kind).
bool IsSymbolicLink(const std::string& name);
