// Which title line binds to which document: the plain decisions, on documents and lines
// made here, for the cases the padded name cannot tell apart.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalogue/title_lines.h"
#include "platform/files/dos_names.h"

namespace {

// The documents of a folder of these host names, with the DOS names the folder gives.
std::vector<BindingDocument> Folder(const std::vector<std::string>& hosts) {
    // The whole folder is mapped in one call, since the name one document gets can depend on the
    // others beside it. The loop then pairs by position: dos[i] must belong to hosts[i].
    const std::vector<std::string> dos = MapDosNames(hosts);
    std::vector<BindingDocument> documents;
    for (std::size_t i = 0; i < hosts.size(); ++i) documents.push_back(DescribeDocument(hosts[i], dos[i]));
    return documents;
}

std::vector<TitleLine> Lines(const std::vector<std::string>& raw) {
    std::vector<TitleLine> lines;
    // The last argument counts up from 3, so raw[0] is read with 3 and raw[1] with 4, and no two
    // lines of a case share a value.
    for (std::size_t i = 0; i < raw.size(); ++i) lines.push_back(ReadTitleLine(raw[i], false, i + 3));
    return lines;
}

// Per document: the raw line bound to it, or "-" for none, "held" when a held line may be its own.
std::vector<std::string> Outcome(const std::vector<BindingDocument>& documents, const std::vector<TitleLine>& lines,
                                 const std::set<std::string>& newer = {}) {
    // The binder asks by document index, and the answer comes from an exact, case-sensitive lookup
    // of the host name. Listing "readme.txt" therefore leaves its twin "README.TXT" unmarked.
    const TitleBinding b = BindTitleLines(documents, lines, [&](std::size_t d) {
        return newer.count(documents[d].HostName) != 0;
    });
    std::vector<std::string> out;
    // LineOf[d] is an index into lines, so 0 is a valid binding and only a negative value means
    // none. A bound line is reported before Held[d] is looked at.
    for (std::size_t d = 0; d < documents.size(); ++d)
        out.push_back(b.LineOf[d] >= 0 ? lines[static_cast<std::size_t>(b.LineOf[d])].Raw : b.Held[d] ? "held" : "-");
    return out;
}

TEST(TitleLinesTest, TheTagComesFromTheWholeHostNameAndTheKeyOnlyWhereTheNameIsShared) {
    // This literal pins the tag itself. The expected values further down are built with TitleTag,
    // so they would follow a changed tag without failing.
    EXPECT_EQ(TitleTag("handbuch-teil22.txt"), "#1283");
    EXPECT_NE(TitleTag("README.TXT"), TitleTag("readme.txt"));
    // Each key is eight padded characters, followed by the tag and \xFA where the short name alone
    // is not enough. A.TXT and README.TXT need no tag, readme.doc and readme.txt do, and the long
    // name gets one even with no other document beside it.
    const struct {
        std::vector<std::string> Hosts;
        std::vector<std::string> Keys;
    } cases[] = {
        {{"A.TXT", "README.TXT"}, {"A       ", "README  "}},
        {{"readme.doc", "readme.txt"}, {"README  " + TitleTag("readme.doc") + "\xFA", "README  " + TitleTag("readme.txt") + "\xFA"}},
        {{"README.TXT", "readme.txt"}, {"README  " + TitleTag("README.TXT") + "\xFA", "READ~412" + TitleTag("readme.txt") + "\xFA"}},
        {{"installation-guide.txt"}, {PreferredDosName("installation-guide.txt").substr(0, 8) + TitleTag("installation-guide.txt") + "\xFA"}},
    };
    for (const auto& c : cases) {
        const std::vector<BindingDocument> documents = Folder(c.Hosts);
        for (std::size_t d = 0; d < documents.size(); ++d) {
            std::string key = TitleLineKey(documents, d);
            // The alias number comes from the name's hash: compare the key's parts.
            EXPECT_EQ(key.substr(8), c.Keys[d].substr(8)) << c.Hosts[d];
            // The first eight characters are compared with the document's own padded name, not
            // with the table, so the number in "READ~412" above is not checked here.
            EXPECT_EQ(key.substr(0, 8), documents[d].Padded) << c.Hosts[d];
        }
    }
}

TEST(TitleLinesTest, EachLineGoesToItsOwnDocumentOrIsHeldNeverGuessed) {
    const std::string t22 = "handbuch-teil22.txt", t6 = "handbuch-teil6.txt";  // both own number 137
    // The two held cases with HAND~137 and HAND~138 need both names to prefer the same alias. If
    // they did not, those rows would test something else, so the test stops here.
    ASSERT_EQ(PreferredDosName(t22), PreferredDosName(t6));
    // Expected holds one entry per host, in the order of Hosts. Newer decides between otherwise
    // equal owners: the untagged README line is held for both documents in the first row, but goes
    // to readme.txt once readme.doc is listed as newer.
    const struct {
        const char* What;
        std::vector<std::string> Hosts;
        std::vector<std::string> Raw;
        std::set<std::string> Newer;
        std::vector<std::string> Expected;
    } cases[] = {
        {"one base, two extensions, an untagged line: held",
         {"readme.doc", "readme.txt"}, {"README  Lies mich"}, {}, {"held", "held"}},
        {"one base, the second extension new since the file was written",
         {"readme.doc", "readme.txt"}, {"README  Lies mich"}, {"readme.doc"}, {"-", "README  Lies mich"}},
        {"a tagged line binds by the host name, the other takes the untagged one",
         {"readme.doc", "readme.txt"}, {"README  Lies mich", "README  " + TitleTag("readme.doc") + "\xFA" "Doku"}, {},
         {"README  " + TitleTag("readme.doc") + "\xFA" "Doku", "README  Lies mich"}},
        {"a tagged line binds whatever the alias is today",
         {"readme.txt"}, {"READ~412" + TitleTag("readme.txt") + "\xFA" "Mein Titel", "README  Fremd"}, {},
         {"READ~412" + TitleTag("readme.txt") + "\xFA" "Mein Titel"}},
        {"a case twin's untagged line: the twin that came later is passed over",
         {"README.TXT", "readme.txt"}, {"README  Lies mich"}, {"readme.txt"}, {"README  Lies mich", "-"}},
        {"an untitled line that two could own says nothing: dropped",
         {"readme.doc", "readme.txt"}, {"README  "}, {}, {"-", "-"}},
        {"a second line for a document is dropped, the first counts",
         {"A.TXT"}, {"A       eins", "A       zwei"}, {}, {"A       eins"}},
        {"an alias whose number passed on, with the lines of both: held",
         {t6}, {"HAND~137 Teil 22", "HAND~138 Teil 6"}, {}, {"held"}},
        {"an alias that kept its number, with a line of the one gone: held",
         {t22}, {"HAND~137 Teil 22", "HAND~138 Teil 6"}, {}, {"held"}},
        {"aliases far apart keep their untagged lines",
         {t22, "handbuch-anhang.txt"}, {"HAND~137 Teil 22", "HAND~684 Anhang"}, {},
         {"HAND~137 Teil 22", "HAND~684 Anhang"}},
        {"a line no document can own: dropped",
         {"A.TXT"}, {"WEG     alt"}, {}, {"-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The temporary folder and lines live until this whole expression ends, and Outcome
        // returns copies of the raw text, so nothing it returns refers to them.
        EXPECT_EQ(Outcome(Folder(c.Hosts), Lines(c.Raw), c.Newer), c.Expected);
    }
}

TEST(TitleLinesTest, MixedLinesAreReadPartByPart) {
    // A row can mix single-byte characters with UTF-8, so a check of the whole line would not do.
    // In the first row \x8E stays, while C2 B7 becomes FA, C3 BC becomes 81 and C3 9F becomes E1.
    // A tag keeps its case in Text but is upper case in Tag: #1a2b gives #1A2B. Some literals are
    // split because a hex escape would also swallow a following e or F.
    const struct {
        std::string Raw;
        std::string Text;
        std::string Tag;
    } cases[] = {
        {"\x8ERGER   \xC2\xB7Gr\xC3\xBC\xC3\x9F" "e", "\x8ERGER   \xFAGr\x81\xE1" "e", ""},
        {"\xC3\x9C" "BEL    \xFA" "F\x81r alle", "\x9A" "BEL    \xFA" "F\x81r alle", ""},
        {"\x8ERGER   #1a2b\xFA" "\xC3\xA4", "\x8ERGER   #1a2b\xFA\x84", "#1A2B"},
        {"\xC3\x84RGER   #1A2B\xC2\xB7" "\x84", "\x8ERGER   #1A2B\xFA\x84", "#1A2B"},
        {"README  \x84 und \x94", "README  \x84 und \x94", ""},
    };
    for (const auto& c : cases) {
        const TitleLine line = ReadTitleLine(c.Raw, false, 3);
        EXPECT_EQ(line.Text, c.Text) << c.Raw;
        EXPECT_EQ(line.Tag, c.Tag) << c.Raw;
    }
}

}  // namespace
