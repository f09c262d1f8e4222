// Fuzz target: the directory listing and the document scan on random folder contents.
// The input makes up to 40 entries (files, folders, links to either, dangling links and
// FIFOs) with names of ASCII characters, in a fresh folder; the listing, the documents
// the scan takes and the host file behind each delivered name are checked against a
// small reference of the 8.3 rules written here, which shares no code with the program.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/directory_scan.h"
#include "fuzz_support.h"
#include "platform/files/directory.h"
#include "platform/headless/headless_console.h"
#include "state/program_state.h"
#include "windows/window_manager.h"

namespace {

namespace fs = std::filesystem;

// The characters names are made of: letters of both cases, digits, the dot, a blank
// and some that DOS allows or forbids.
constexpr std::string_view Alphabet = "AaBbCcDdEeKkMmOoSsTtXx0129.. ~-_+,#";

enum class Kind { File, Folder, LinkToFile, LinkToFolder, Dangling, Fifo };

struct Planned {
    std::string Host;
    Kind What;
};

bool DosChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

bool Field(std::string_view text, std::size_t most) {
    return !text.empty() && text.size() <= most && std::all_of(text.begin(), text.end(), DosChar);
}

bool ValidName(const std::string& name) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) return Field(name, 8);
    return Field(std::string_view(name).substr(0, dot), 8) && Field(std::string_view(name).substr(dot + 1), 3);
}

std::string AllowedPrefix(std::string_view text, std::size_t most) {
    std::string out;
    for (char c : text)
        if (out.size() < most && DosChar(c)) out += c;
    return Upper(out);
}

int HashNumber(const std::string& host) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : host) h = (h ^ c) * 16777619u;
    return 100 + static_cast<int>(h % 900);
}

// The DOS names of the host names as the 8.3 rules give them.
std::map<std::string, std::string> ReferenceNames(const std::vector<std::string>& hosts) {
    std::vector<std::string> sorted = hosts;
    std::sort(sorted.begin(), sorted.end());
    std::map<std::string, std::string> names;
    std::set<std::string> taken;
    std::vector<std::string> aliased;
    for (const std::string& host : sorted) {
        if (host == "." || host == "..") {
            names[host] = host;
        } else if (ValidName(host) && taken.insert(Upper(host)).second) {
            names[host] = Upper(host);
        } else {
            aliased.push_back(host);
        }
    }
    std::map<std::string, int> next;
    for (const std::string& host : aliased) {
        std::string_view rest = host;
        while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
        std::size_t dot = rest.rfind('.');
        std::string prefix = AllowedPrefix(rest.substr(0, dot), 4);
        std::string ext = dot == std::string_view::npos ? "" : AllowedPrefix(rest.substr(dot + 1), 3);
        if (!ext.empty()) ext = "." + ext;
        auto alias = [&](int n) {
            std::string tail = "~" + std::to_string(n);
            return prefix.substr(0, 8 - tail.size()) + tail + ext;
        };
        int n = HashNumber(host);
        std::string chosen;
        for (int step = 0; step < 900 && chosen.empty(); ++step) {
            if (taken.insert(alias(n)).second) chosen = alias(n);
            n = n == 999 ? 100 : n + 1;
        }
        int& overflow = next.try_emplace(prefix + ext, 1000).first->second;
        while (chosen.empty())
            if (taken.insert(alias(overflow++)).second) chosen = alias(overflow - 1);
        names[host] = chosen;
    }
    return names;
}

// True when the host name's own extension (after its last dot, leading dots aside) is
// an accepted one in any case.
bool OwnAcceptedExtension(const std::string& host) {
    std::size_t start = host.find_first_not_of('.');
    std::size_t dot = host.rfind('.');
    if (start == std::string::npos || dot == std::string::npos || dot < start) return false;
    std::string ext = Upper(host.substr(dot + 1));
    return ext == "BES" || ext == "TXT" || ext == "DOK" || ext == "DOC" || ext == "ME";
}

// Before for code page 437 codes, a prefix first.
bool CodeOrder(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each entry: a kind byte, a length byte (1 to 14), then that many name bytes.
    std::vector<Planned> planned;
    std::set<std::string> used = {".", ".."};
    std::size_t at = 0;
    while (at + 2 <= size && planned.size() < 40) {
        const Kind kind = static_cast<Kind>(data[at] % 6);
        std::size_t length = 1 + data[at + 1] % 14;
        at += 2;
        std::string host;
        for (std::size_t i = 0; i < length && at < size; ++i, ++at) host += Alphabet[data[at] % Alphabet.size()];
        if (host.empty() || !used.insert(host).second) continue;
        planned.push_back({host, kind});
    }

    const fs::path folder = fs::current_path() / "folder";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directory(folder);
    fs::create_directory(folder / ".." / "elsewhere", ignored);
    fs::current_path(folder);
    std::map<std::string, bool> isDirectory;  // what is delivered: host name -> folder
    isDirectory["."] = isDirectory[".."] = true;
    std::set<std::string> documents;  // host names of regular files with an accepted extension
    for (const Planned& p : planned) {
        bool made = true;
        switch (p.What) {
        case Kind::File: WriteWholeFile(p.Host, "Text\r\n"); break;
        case Kind::Folder: made = mkdir(p.Host.c_str(), 0755) == 0; break;
        case Kind::LinkToFile: made = symlink("../elsewhere/../fuzz-target", p.Host.c_str()) == 0; break;
        case Kind::LinkToFolder: made = symlink("../elsewhere", p.Host.c_str()) == 0; break;
        case Kind::Dangling: made = symlink("nowhere-at-all", p.Host.c_str()) == 0; break;
        case Kind::Fifo: made = mkfifo(p.Host.c_str(), 0644) == 0; break;
        }
        FUZZ_CHECK(made);
        if (p.What == Kind::File || p.What == Kind::LinkToFile) {
            isDirectory[p.Host] = false;
            if (OwnAcceptedExtension(p.Host)) documents.insert(p.Host);
        } else if (p.What == Kind::Folder || p.What == Kind::LinkToFolder) {
            isDirectory[p.Host] = true;
        }
    }
    WriteWholeFile("../fuzz-target", "Ziel\r\n");

    // Every host name counts for the aliases, also those never delivered.
    std::vector<std::string> allHosts = {".", ".."};
    for (const Planned& p : planned) allHosts.push_back(p.Host);
    const std::map<std::string, std::string> names = ReferenceNames(allHosts);

    std::vector<std::string> expected;
    // A folder gets its backslash only when its attribute is exactly the folder's: a
    // hidden one (a name beginning with a dot) does not.
    for (const auto& [host, directory] : isDirectory) {
        const bool hidden = host[0] == '.' && host != "." && host != "..";
        expected.push_back(names.at(host) + (directory && !hidden ? "\\" : ""));
    }
    // A 12-character folder name loses its backslash again.
    for (std::string& name : expected)
        if (name.size() > 12) name.resize(12);
    std::sort(expected.begin(), expected.end(), CodeOrder);

    UseHeadlessConsole();
    StartMainWindows();
    ResetShellState();
    ResetCatalogue();
    std::vector<std::string> listed;
    for (const ListedName& n : ListDirectory("*.*")) listed.emplace_back(n.Name.View());
    if (listed != expected) {
        for (const std::string& n : listed) std::fprintf(stderr, "listed   [%s]\n", n.c_str());
        for (const std::string& n : expected) std::fprintf(stderr, "expected [%s]\n", n.c_str());
    }
    FUZZ_CHECK(listed == expected);

    ScanDocuments("*.*");
    std::vector<std::string> wanted;
    for (const std::string& host : documents) wanted.push_back(names.at(host));
    std::sort(wanted.begin(), wanted.end(), CodeOrder);
    if (wanted.size() > CatalogueShown) wanted.resize(CatalogueShown);
    if (wanted.empty()) {
        FUZZ_CHECK(Catalogue.Count == 1);
        FUZZ_CHECK(Catalogue.Entries[1].Title.View() == "- keine -");
    } else {
        FUZZ_CHECK(Catalogue.Count == wanted.size());
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const CatalogueEntry& e = Catalogue.Entries[i + 1];
            FUZZ_CHECK(e.FileName.Str() + e.Extension.Str() == wanted[i]);
        }
    }
    // Every listed name leads to its own host file; a document's name, which the scan
    // delivered, only while that file is there (the scan passes over the other names
    // unlooked-at, so they are not delivered).
    for (const auto& [host, directory] : isDirectory)
        if (host != "." && host != "..") FUZZ_CHECK(HostNameFor(names.at(host)) == host);
    for (const std::string& host : documents) {
        unlink(host.c_str());
        FUZZ_CHECK(HostNameFor(names.at(host)).empty());
    }

    ShutDownWindowManager(MainWindows);
    fs::current_path(folder.parent_path());
    fs::remove_all(folder, ignored);
    return 0;
}
