// Putting new contents into a host file: nothing is written when the file already
// holds them; otherwise a complete temporary file replaces it, or, where that would
// lose something (a folder that cannot be written, hard links, an owner the process
// cannot give a new file), the file is rewritten in place.
#pragma once

#include <string>
#include <string_view>

// Makes the file at path (links followed; created when missing) hold exactly bytes.
// Keeps a symbolic link a link, and the file's owner, group, mode and hard links.
// Returns 0 or the DOS number of the failure; on a failure no temporary is left and a
// file replaced through a temporary keeps its old contents.
int ReplaceFileContents(const std::string& path, std::string_view bytes);

// Removes the temporary files that a killed run left beside the file named hostName
// in the current directory (".NAME.XXXXXX", in any case of NAME). A temporary that a
// running write still holds is left alone.
void RemoveLeftoverTemporaries(std::string_view hostName);
