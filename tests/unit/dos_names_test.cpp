// 8.3 names of host files: validity, aliases and their numbering, wildcard patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"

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

TEST(DosNamesTest, MapsNamesToUpperCaseOrAliases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"readme.txt", "README.TXT"},
        {"A.DOC", "A.DOC"},
        {".", "."},
        {"..", ".."},
        {"installation-guide.txt", "INSTAL~1.TXT"},
        {"installation-notes.doc", "INSTAL~2.DOC"},
        {"my file.txt", "MYFILE~1.TXT"},
        {".bashrc", "BASHRC~1"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"longname.text", "LONGNA~1.TEX"},
        {"ABCDEFGHI", "ABCDEF~1"},
        {"name.", "NAME~1"},
        {"B\xC3\xBC" "cher.txt", "B\x9A" "CHER.TXT"},           // UTF-8 ü becomes Ü
        {"\xC3\xA4rger und mehr.txt", "\x8ERGERU~1.TXT"},      // ä in an alias
        {"b\xFC" "cher.txt", "BCHER~1.TXT"},                   // Latin-1 byte dropped
        {"\x1b[2J\x07.txt", "2J~1.TXT"},                       // escape and bell dropped
        {"\xE2\x82\xAC" "uro.txt", "URO~1.TXT"},
        {"\xC2\x9B" "31m.txt", "31M~1.TXT"},                   // C1 control (CSI) dropped
    };
    std::vector<std::string> hosts;
    for (const auto& c : cases) hosts.push_back(c.first);
    std::vector<std::string> dos = MapDosNames(hosts);
    ASSERT_EQ(dos.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(dos[i], cases[i].second) << cases[i].first;
    for (const std::string& name : dos)
        for (char c : name) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
}

TEST(DosNamesTest, AliasesAreNumberedInSortedOrderAndNeverCollide) {
    // Given in reverse order: the numbers still follow sorted host-name order.
    std::vector<std::string> hosts = {"readme.txt", "README.TXT", "INSTAL~1.TXT",
                                      "installation-b.txt", "installation-a.txt"};
    std::vector<std::string> dos = MapDosNames(hosts);
    EXPECT_EQ(dos, (std::vector<std::string>{"README~1.TXT", "README.TXT", "INSTAL~1.TXT",
                                              "INSTAL~3.TXT", "INSTAL~2.TXT"}));
    // Same names in another order give the same aliases.
    std::vector<std::string> shuffled = {hosts[3], hosts[0], hosts[4], hosts[2], hosts[1]};
    std::vector<std::string> again = MapDosNames(shuffled);
    EXPECT_EQ(again, (std::vector<std::string>{dos[3], dos[0], dos[4], dos[2], dos[1]}));
}

TEST(DosNamesTest, TenAndMoreAliasesShortenTheBase) {
    std::vector<std::string> hosts;
    for (int i = 1; i <= 120; ++i) hosts.push_back("documentation-" + std::to_string(1000 + i) + ".txt");
    std::vector<std::string> dos = MapDosNames(hosts);
    EXPECT_EQ(dos[0], "DOCUME~1.TXT");
    EXPECT_EQ(dos[8], "DOCUME~9.TXT");
    EXPECT_EQ(dos[9], "DOCUM~10.TXT");
    EXPECT_EQ(dos[99], "DOCU~100.TXT");
    std::vector<std::string> sorted = dos;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& name : dos) EXPECT_TRUE(IsValidDosName(name)) << name;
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
