// Putting new contents into a file of the current directory: nothing is written when
// the file already holds them; otherwise a complete temporary file replaces it, or,
// where that would lose something (a folder that cannot be written or only be added
// to, hard links, an owner, ACL or extended attribute the new file cannot be given),
// the file is rewritten in place.
#pragma once

#include <string>
#include <string_view>

// What a replacement came to: Error 0 or the DOS number of the failure, Reason the
// host's words for it ("Permission denied", "Read-only file system", "not a regular
// file", ...), Unchanged when the file already held the bytes.
struct ReplaceResult {
    int Error = 0;
    std::string Reason;
    bool Unchanged = false;
};

// Makes the file that name finds in the current directory hold exactly bytes (created
// when missing). A symbolic link is written through only when the file it ends at is a
// regular file in the same folder; any other link, and anything but a regular file, is
// refused and left as it is. Keeps the file's owner, group, mode, ACL, extended
// attributes and hard links. On a failure no temporary is left, and a file replaced
// through a temporary keeps its old contents.
ReplaceResult ReplaceFile(const std::string& name, std::string_view bytes);
// ReplaceFile's DOS number alone.
int ReplaceFileContents(const std::string& name, std::string_view bytes);

// True for a name of the form this module's temporaries have:
// ".NAME.tolwen-partial-XXXXXX" with six letters or digits.
bool IsTemporaryName(std::string_view name);

// Removes the temporaries that killed runs left in the current directory: names of the
// temporaries' form that are regular files no running write holds locked.
void RemoveLeftoverTemporaries();
