// Fuzz target: the 8.3 names of a directory's host names (the input split at "/" and
// NUL, which no host name holds). Every name gets a well-formed, unique DOS name that
// does not depend on the order the names come in, a valid ASCII name keeps its
// upper-cased self, an alias is the one its name gets alone unless two names would
// meet, and every DOS name is found by "*.*" and by itself.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "fuzz_support.h"
#include "platform/files/dos_names.h"

namespace {

// True for a name of the 8.3 form: base 1 to 8, optional dot and extension 1 to 3, no
// blank, control character, lower-case ASCII letter or character DOS forbids.
bool WellFormed(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
    for (char c : name) {
        auto u = static_cast<std::uint8_t>(c);
        if (u <= 0x20 || u == 0x7F || u == 0xFF || (u >= 'a' && u <= 'z')) return false;
        if (std::string_view("\"*+,/:;<=>?[\\]|").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::set<std::string> unique;
    std::string current;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '/' || data[i] == 0) {
            if (!current.empty()) unique.insert(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    const std::vector<std::string> hosts(unique.begin(), unique.end());
    const std::vector<std::string> names = MapDosNames(hosts);
    FUZZ_CHECK(names.size() == hosts.size());

    std::map<std::string, int> upperCount;
    for (const std::string& host : hosts) ++upperCount[DosUpperCase(host)];

    std::set<std::string> seen;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::string& host = hosts[i];
        const std::string& name = names[i];
        if (host == "." || host == "..") {
            FUZZ_CHECK(name == host);
            continue;
        }
        FUZZ_CHECK(WellFormed(name));
        FUZZ_CHECK(seen.insert(name).second);
        FUZZ_CHECK(MatchesDosPattern(name, "*.*"));
        FUZZ_CHECK(MatchesDosPattern(name, name));
        bool ascii = true;
        for (char c : host) ascii = ascii && static_cast<std::uint8_t>(c) < 0x80;
        if (ascii && IsValidDosName(host) && upperCount[DosUpperCase(host)] == 1) FUZZ_CHECK(name == DosUpperCase(host));
    }

    // An alias depends only on its own name: where no two names would get the same
    // name alone, each gets the name it gets alone, whatever else lies beside it.
    std::map<std::string, int> alone;
    std::vector<std::string> single(hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) ++alone[single[i] = MapDosNames({hosts[i]})[0]];
    bool meet = false;
    for (const auto& [name, count] : alone) meet = meet || count > 1;
    if (!meet)
        for (std::size_t i = 0; i < hosts.size(); ++i) FUZZ_CHECK(names[i] == single[i]);

    // The same directory listed in another order gives every file the same name.
    std::vector<std::string> reversed(hosts.rbegin(), hosts.rend());
    const std::vector<std::string> again = MapDosNames(reversed);
    for (std::size_t i = 0; i < hosts.size(); ++i) FUZZ_CHECK(again[hosts.size() - 1 - i] == names[i]);
    return 0;
}
