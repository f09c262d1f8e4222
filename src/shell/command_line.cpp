// Parsing the arguments, the help and version texts, and entering the start folder.
#include "shell/command_line.h"

#include <cstdio>
#include <cstdint>
#include <vector>

#include "platform/runtime.h"
#include "platform/start_directory.h"
#include "platform/utf8.h"

#ifndef TOLWEN_VERSION
#define TOLWEN_VERSION "unknown"
#endif

namespace {

constexpr int UsageErrorCode = 2;

constexpr const char* UsageText =
    "Usage: tolwen [DIR]\n"
    "       tolwen --help | --version\n"
    "\n"
    "Browse the documents of DIR (default: the current directory) on an 80 x 25\n"
    "text screen: files ending in .TXT, .DOC, .DOK, .BES or .ME, at most ten,\n"
    "titled by the catalogue file TOLWEN.INF, which is written when missing.\n"
    "Tabs advance to the next multiple of 8 columns.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Keys in the menu:\n"
    "  Up, Down, Home, End  move the bar    Enter  show the document\n"
    "  Esc                  end the program\n"
    "Keys in a document:\n"
    "  Up, Down, PgUp, PgDn, Home, End  scroll and page\n"
    "  F  search    P  print    F2  bell on or off    Esc  back to the menu\n"
    "\n"
    "Exit status:\n"
    "  0      normal end\n"
    "  1      the terminal is smaller than 80 x 25 or cannot be used\n"
    "  2      a wrong command line, or DIR is not a folder that can be read\n"
    "  2,3,5  \"Fehler bei Datei\": a file of the folder could not be opened\n"
    "  255    Ctrl-C in the menu\n"
    "  other  \"Runtime error NNN\" on standard error; NNN is the status\n"
    "         (200: Ctrl-C while the program was busy, or a key pressed after\n"
    "         Ctrl-C in a document; 203: out of memory; 160: the printer failed)\n";

// Ends the program with a usage error: the problem in one line, then the usage.
[[noreturn]] void UsageError(const std::string& problem) {
    std::fprintf(stderr, "tolwen: %s\n%s", problem.c_str(), UsageText);
    std::fflush(stderr);
    EndProgram(UsageErrorCode);
}

}  // namespace

std::string PrintableName(std::string_view name) {
    std::string shown;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    std::size_t i = 0;
    while (i < name.size()) {
        char32_t ch = 0;
        int length = DecodeUtf8(bytes + i, name.size() - i, ch);
        bool printable = length == 1 ? (ch >= 0x20 && ch < 0x7F) : (length > 1 && ch >= 0xA0);
        if (printable) {
            shown.append(name.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
        shown += escaped;
        ++i;
    }
    return shown;
}

void HandleCommandLine(int argc, const char* const* argv) {
    bool help = false, version = false, optionsEnd = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            if (argument == "-h" || argument == "--help") help = true;
            else if (argument == "--version") version = true;
            else UsageError("unknown option '" + PrintableName(argument) + "'");
        } else {
            folders.emplace_back(argument);
        }
    }
    if (help) {
        std::fputs(UsageText, stdout);
        EndProgram(0);
    }
    if (version) {
        std::fputs("tolwen " TOLWEN_VERSION "\n", stdout);
        EndProgram(0);
    }
    if (folders.size() > 1) UsageError("only one folder can be browsed");
    if (folders.empty()) return;
    std::string reason = EnterStartDirectory(folders[0]);
    if (!reason.empty()) {
        std::fprintf(stderr, "tolwen: cannot browse '%s': %s\n", PrintableName(folders[0]).c_str(), reason.c_str());
        std::fflush(stderr);
        EndProgram(UsageErrorCode);
    }
}
