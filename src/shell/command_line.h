// The command line: an optional folder to browse, --help and --version. It is handled
// before anything touches the screen; its texts go to standard output or error.
#pragma once

#include <string>
#include <string_view>

// Acts on the arguments: prints the help or the version and ends with 0, ends with 2
// after a usage error or a folder that cannot be browsed, and otherwise returns with
// the named folder, if any, as the current directory.
void HandleCommandLine(int argc, const char* const* argv);

// A name as it may be written to a terminal: printable ASCII and UTF-8 characters stay,
// every other byte (control codes, C1 codes, broken sequences) becomes \xNN.
std::string PrintableName(std::string_view name);
