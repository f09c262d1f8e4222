// 8.3 names of host files: validity, aliases and their numbering, wildcard patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/dos_names.h"

namespace {

TEST(DosNamesTest, ValidityFollowsTheEightDotThreeRules) {
    const std::pair<const char*, bool> cases[] = {
        {"a.b", true},           {"ABCDEFGH.TXT", true}, {"x~1", true},
        {"{}.()", true},         {"n\xC3\xA4me.txt", true},  // ä is a code page 437 letter
        {"", false},             {".", false},           {"..", false},
        {"ABCDEFGHI", false},    {"a.bcde", false},      {"a.b.c", false},
        {".profile", false},     {"a b", false},         {"a\x1b", false},
        {"a+b", false},          {"A.", false},          {"\xC3", false},  // malformed UTF-8
        {"\xC0\xAF", false},     // overlong "/"
        {"\xE2\x82\xAC.txt", false},  // the euro sign is not in code page 437
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(IsValidDosName(name), valid) << name;
}

// The alias numbers are fixed by the names: a hash of the host name's bytes, the same
// on every machine and in every run (titles in TOLWEN.INF are written for them).
TEST(DosNamesTest, MapsNamesToUpperCaseOrAliases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"readme.txt", "README.TXT"},
        {"A.DOC", "A.DOC"},
        {".", "."},
        {"..", ".."},
        {"installation-guide.txt", "INST~826.TXT"},
        {"installation-notes.doc", "INST~665.DOC"},
        {"my file.txt", "MYFI~189.TXT"},
        {".bashrc", "BASH~528"},
        {"archive.tar.gz", "ARCH~287.GZ"},
        {"longname.text", "LONG~981.TEX"},
        {"ABCDEFGHI", "ABCD~968"},
        {"name.", "NAME~268"},
        {"B\xC3\xBC" "cher.txt", "B\x9A" "CHER.TXT"},           // UTF-8 ü becomes Ü
        {"\xC3\xA4rger und mehr.txt", "\x8ERGE~711.TXT"},      // ä in an alias
        {"b\xFC" "cher.txt", "BCHE~557.TXT"},                  // Latin-1 byte dropped
        {"\x1b[2J\x07.txt", "2J~562.TXT"},                     // escape and bell dropped
        {"\xE2\x82\xAC" "uro.txt", "URO~791.TXT"},
        {"\xC2\x9B" "31m.txt", "31M~899.TXT"},                 // C1 control (CSI) dropped
    };
    std::vector<std::string> hosts;
    for (const auto& c : cases) hosts.push_back(c.first);
    std::vector<std::string> dos = MapDosNames(hosts);
    ASSERT_EQ(dos.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(dos[i], cases[i].second) << cases[i].first;
    for (const std::string& name : dos)
        for (char c : name) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
    // Each alias is the one its name gets alone: no other name moves it.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(MapDosNames({hosts[i]}), std::vector<std::string>{cases[i].second}) << cases[i].first;
}

TEST(DosNamesTest, AnAliasStaysWhenOtherNamesComeOrGoOnlyAMeetingTakesTheNextNumber) {
    // Parts 1 and 2 keep their aliases whether the others are there or not.
    const std::vector<std::string> all = {"handbuch-anhang.txt", "handbuch-teil1.txt", "handbuch-teil2.txt",
                                          "handbuch-teil3.txt"};
    EXPECT_EQ(MapDosNames(all),
              (std::vector<std::string>{"HAND~684.TXT", "HAND~812.TXT", "HAND~893.TXT", "HAND~842.TXT"}));
    EXPECT_EQ(MapDosNames({"handbuch-teil2.txt"}), std::vector<std::string>{"HAND~893.TXT"});
    EXPECT_EQ(MapDosNames({"handbuch-teil3.txt", "handbuch-teil1.txt"}),
              (std::vector<std::string>{"HAND~842.TXT", "HAND~812.TXT"}));
    // Parts 22 and 6 hash to the same number: the later in sorted order takes the next
    // free one; a valid name of that form is never taken; case twins get aliases.
    EXPECT_EQ(MapDosNames({"handbuch-teil22.txt", "handbuch-teil6.txt"}),
              (std::vector<std::string>{"HAND~137.TXT", "HAND~138.TXT"}));
    EXPECT_EQ(MapDosNames({"handbuch-teil22.txt", "HAND~137.TXT"}),
              (std::vector<std::string>{"HAND~138.TXT", "HAND~137.TXT"}));
    EXPECT_EQ(MapDosNames({"readme.txt", "README.TXT"}), (std::vector<std::string>{"READ~657.TXT", "README.TXT"}));
    // Another order of the same names gives the same aliases.
    const std::vector<std::string> shuffled = {all[2], all[0], all[3], all[1]};
    const std::vector<std::string> dos = MapDosNames(all);
    EXPECT_EQ(MapDosNames(shuffled), (std::vector<std::string>{dos[2], dos[0], dos[3], dos[1]}));
}

TEST(DosNamesTest, PastNineHundredAliasesOfOnePrefixLongerNumbersShortenIt) {
    std::vector<std::string> hosts;
    for (int i = 1; i <= 1200; ++i) hosts.push_back("documentation-" + std::to_string(10000 + i) + ".txt");
    std::vector<std::string> dos = MapDosNames(hosts);
    std::vector<std::string> sorted = dos;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    int threeDigits = 0, longer = 0;
    for (const std::string& name : dos) {
        EXPECT_TRUE(IsValidDosName(name)) << name;
        if (name.size() == 12 && name.substr(0, 5) == "DOCU~") ++threeDigits;
        else if (name.substr(0, 4) == "DOC~") ++longer;
    }
    EXPECT_EQ(threeDigits, 900);
    EXPECT_EQ(longer, 300);
}

TEST(DosNamesTest, OnlyAWholeOwnExtensionIsKept) {
    const struct {
        const char* Host;
        const char* Extension;  // OwnExtension
        bool Kept;              // KeepsOwnExtension with the name's DOS name
    } cases[] = {
        {"liste.txt", "txt", true},       {"LISTE.TXT", "TXT", true},     {"liste.txt2", "txt2", false},
        {"Bericht.docx", "docx", false},  {"notizen.txt~", "txt~", false}, {"#notizen.txt#", "txt#", false},
        {".~lock.Bericht.docx#", "docx#", false}, {"Dockerfile", "", false}, {"TXT", "", false},
        {".txt", "", false},              {".notes.txt", "txt", true},    {"archive.tar.gz", "gz", true},
        {"x.", "", false},                {"lange anleitung.doc", "doc", true}, {"a.t x", "t x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OwnExtension(c.Host), c.Extension) << c.Host;
        EXPECT_EQ(KeepsOwnExtension(c.Host, MapDosNames({c.Host})[0]), c.Kept) << c.Host;
    }
}

TEST(DosNamesTest, PatternsMatchAsDosFields) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"README.TXT", "*.*", true},  {"README", "*.*", true},      {"README.TXT", "*.TXT", true},
        {"README.TX", "*.TXT", false}, {"A.DOC", "A?.DOC", true},   {"AB.DOC", "A?.DOC", true},
        {"ABC.DOC", "A?.DOC", false}, {"README.TXT", "*.txt", true}, {"README", "*", true},
        {"README.TXT", "*", false},   {".", "*.*", true},           {"..", "*.*", true},
        {".", "*.TXT", false},        {"READ.ME", "R*.M?", true},   {"READ.ME", "READ.ME", true},
        {"READ.ME", "READ.M*", true},
        {"READX.ME", "READ.ME", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesDosPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
