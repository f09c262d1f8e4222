// Titles stay with their own documents: a seeded property test on random folders made
// here (names sharing bases and prefixes, case twins, aliases whose numbers meet,
// umlauts and invalid bytes, folders of many names), changed at random between starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "catalogue/title_lines.h"
#include "fixture_dir.h"
#include "platform/files/dos_names.h"
#include "platform/headless/headless_console.h"
#include "platform/text/cp437.h"
#include "state/program_state.h"
#include "shell/main_screen.h"
#include "menu/menu.h"
#include "unprivileged.h"
#include "viewer/view_document.h"
#include "windows/window_manager.h"

namespace fs = std::filesystem;

namespace {

// Host names of long documents whose aliases meet: the same prefix, extension and number.
std::vector<std::string> CollidingNames() {
    // Sorting the 8000 candidate hosts by alias in an ordered map makes the result the same on
    // each run, which the seeded test needs.
    std::map<std::string, std::vector<std::string>> byAlias;
    for (int i = 1; i <= 4000; ++i)
        for (const char* stem : {"handbuch-teil", "installation-"}) {
            std::string host = stem + std::to_string(i) + ".txt";
            byAlias[PreferredDosName(host)].push_back(host);
        }
    std::vector<std::string> names;
    for (const auto& [alias, hosts] : byAlias) {
        if (hosts.size() < 2) continue;
        // Takes at most three hosts from one alias, enough to make neighbours compete for it
        // without filling the pool with one group.
        names.insert(names.end(), hosts.begin(), hosts.begin() + std::min<std::size_t>(hosts.size(), 3));
        // The limit is tested after a whole group went in, so the list can end with up to 26 names
        // (23 plus a group of three).
        if (names.size() >= 24) break;
    }
    return names;
}

// The names documents are drawn from.
std::vector<std::string> DocumentPool() {
    // The twins that differ only in case need a host file system that tells case apart. Literals
    // are split after some escapes because a hex escape swallows following hex digits: the `b` of
    // `bersicht` would otherwise join `\xBC`.
    std::vector<std::string> pool = {
        "README.TXT", "readme.txt", "ReadMe.Txt", "readme.doc", "README.ME", "read.me", "readme1.txt",
        "Read.txt", "liesmich.txt", "LIESMICH.DOC", "liesmich-zuerst.txt", "liesmich-bitte.txt",
        "installation-guide.txt", "installation-notes.txt", "install.txt", "A.TXT", "a.doc", "B.DOK",
        "kapitel1.txt", "kapitel2.txt", "kapitel10.txt", "KAPITEL-1.TXT", "kapitel 1.txt",
        "\xC3\xA4rger.txt", "\xC3\x84rger.txt", "\xC3\xBC" "bersicht.doc", "stra\xC3\x9F" "e.txt",
        "gr\xC3\xB6\xC3\x9F" "e-der-dinge.txt", "bad\x80name.txt", "\xFF.txt", "noch\xE4.doc", "x.bes",
        "Notizen.Txt", "notizen.txt", "NOTIZEN.TXT", "z1.txt", "Z1.DOC", "zz.me", "0.txt", "9lives.doc",
    };
    for (const std::string& name : CollidingNames()) pool.push_back(name);
    return pool;
}

// The random test treats these as files that are no documents: adding or renaming them changes
// neither `present` nor `written`.
const std::vector<std::string> OtherPool = {"notes.md", "bild.png", "Makefile", "liste.txt2", "Bericht.docx",
                                            "notizen.txt~", "daten.csv", "README"};

// Sets a file's modification time back to 2000 (its change time becomes now).
void AgeFile(const std::string& name) {
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    // The flag makes the call act on a link itself instead of on its target.
    utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Sets a file's modification time to one second ago.
void SetBackASecond(const std::string& name) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // One second back leaves the catalogue newer than the documents aged to 2000, yet older than a
    // file that the next step writes.
    now.tv_sec -= 1;
    struct timespec times[2] = {now, now};
    utimensat(AT_FDCWD, name.c_str(), times, 0);
}

// The lines of a file without their ends (CR LF, CR or LF).
std::vector<std::string> FileLines(const std::string& bytes) {
    // Empty lines are kept, since the lines are compared by content: `a\r\n\r\nb` gives `a`, an
    // empty line and `b`.
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no end. A file that does end in CR LF gets no extra empty line
    // here.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// What a user wrote for a document: the whole line and the title the menu shows for it.
struct Written {
    // Holds the exact bytes put into TOLWEN.INF, in whichever encoding was drawn, without the line
    // end.
    std::string Line;
    // Is in code page 437 whatever the encoding of the line, and starts with the padded name
    // unless the key was a tagged one.
    std::string Shown;
};

class KeepingTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessConsole();
        // A fresh manager replaces what an earlier test left before the main windows are started
        // on the headless console.
        MainWindows = WindowManager{};
        StartMainWindows();
    }
    void TearDown() override { ShutDownWindowManager(MainWindows); }

    // A start: the scan and the merge, as the shell runs them.
    static void Start() {
        // Many starts run in one process, so the state of the last one must be emptied first, or
        // old documents and titles would leak into the next. The scan works on the current
        // directory and must come before the merge, which pairs the catalogue's lines with the
        // documents found.
        ResetShellState();
        ResetCatalogue();
        ScanDocuments("*.*");
        MergeCatalogueFile();
    }

    // The documents of the last scan as the binding sees them.
    static std::vector<BindingDocument> Described() {
        // Keeps the order of `FolderDocuments`, and the result must be passed whole: a document's
        // key is asked for by its index in this list, since it can depend on the other documents.
        std::vector<BindingDocument> documents;
        for (const FolderDocument& d : FolderDocuments) documents.push_back(DescribeDocument(d.HostName, d.DosName.View()));
        return documents;
    }
};

TEST_F(KeepingTest, EveryTitleStaysWithItsOwnDocumentThroughRandomChanges) {
    const std::vector<std::string> pool = DocumentPool();
    // The fixed seed makes a failure repeatable, and the trace prints it with the round. Adding or
    // moving a random draw changes all rounds that follow.
    const unsigned seed = 20270102;
    std::mt19937 random(seed);
    // Gives 0 to n - 1. n must not be 0, so callers that draw from a list which can run empty test
    // that first.
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // These count how often the hard cases came up and are checked after the last round.
    int tagged = 0, mixed = 0, beyondMenu = 0, manyNames = 0;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        FixtureDir dir;
        std::set<std::string> present;
        std::vector<std::string> order = pool;
        std::shuffle(order.begin(), order.end(), random);
        // Gives 11 to 30 documents. The pool has 40 fixed names besides the colliding ones, so
        // `order[i]` stays in range.
        const std::size_t count = 11 + below(20);
        for (std::size_t i = 0; i < count; ++i) {
            FixtureDir::Write(order[i], "Text\r\n");
            present.insert(order[i]);
        }
        int others = 0;
        if (below(6) == 0) {
            ++manyNames;
            // Makes 100 to 139 files. `others` ends as their number, so they are daten0.dat up to
            // the number before it, which the removal step below relies on.
            for (int i = 0; i < 100 + static_cast<int>(below(40)); ++i)
                FixtureDir::Write("daten" + std::to_string(others++) + ".dat", "1;2\n");
        }
        // This start only serves to fill `FolderDocuments`, from which the keys are taken. The
        // catalogue is then overwritten with the user's lines.
        Start();

        // The user writes a title for every document, in a line of the key the program
        // gives it, in code page 437, UTF-8 or both mixed, in any order.
        std::map<std::string, Written> written;
        std::vector<std::string> lines;
        const std::vector<BindingDocument> documents = Described();
        for (std::size_t d = 0; d < documents.size(); ++d) {
            const std::string key = TitleLineKey(documents, d);
            // A plain key is just the name padded to eight characters, such as `BERICHT ` with one
            // blank. A longer one carries more than the name and counts as tagged.
            const bool keyTagged = key.size() > 8;
            tagged += keyTagged;
            // Round and index make each title unique within a folder, for example `Titel 7-3`, so
            // a title points to exactly one owner.
            std::string title = "Titel " + std::to_string(round) + "-" + std::to_string(d);
            const int encoding = static_cast<int>(below(4));
            std::string line;
            std::string shownTitle = title + "\x84";  // ends with ä
            // Byte 84 hex is ä in code page 437, and C3 A4 is the same letter in UTF-8. Cases 0
            // and 1 keep to one encoding, while 2 and the default join a key in one to a title in
            // the other.
            switch (encoding) {
            case 0: line = key + title + "\x84"; break;
            case 1: line = Cp437TextToUtf8(key) + title + "\xC3\xA4"; break;
            case 2: line = key + title + "\xC3\xA4"; break;   // key in code page 437, title in UTF-8
            default: line = Cp437TextToUtf8(key) + title + "\x84"; break;
            }
            mixed += encoding >= 2;
            // Filed under the host name and not the alias, because the alias can depend on which
            // other documents are in the folder.
            written[documents[d].HostName] = {line, keyTagged ? shownTitle : documents[d].Padded + shownTitle};
            lines.push_back(line);
        }
        std::shuffle(lines.begin(), lines.end(), random);
        // The number in the second line is drawn from 0 to 39 regardless of how many lines follow,
        // so the titles must be found without relying on it.
        std::string file = "Meine Disk\r\n" + std::to_string(below(40)) + "\r\n";
        for (const std::string& line : lines) file += line + "\r\n";
        FixtureDir::Write("TOLWEN.INF", file);

        // Checks what a start gave: every document still there that has a user's line
        // shows its own title and its line is in the file byte for byte; no document
        // shows another's title.
        auto check = [&](const std::string& when) {
            SCOPED_TRACE(when);
            // A failed ASSERT leaves only this lambda, not the test. The loop over the steps
            // therefore asks for failures itself.
            ASSERT_EQ(CatalogueNotUpdated, "");
            const std::vector<std::string> fileLines = FileLines(FixtureDir::Read("TOLWEN.INF"));
            const std::set<std::string> inFile(fileLines.begin(), fileLines.end());
            std::map<std::string, std::string> ownerOfTitle;
            // Turned round afresh on each check, so titles of documents removed since then no
            // longer count as owned.
            for (const auto& [host, w] : written) ownerOfTitle[w.Shown] = host;
            for (const FolderDocument& d : FolderDocuments) {
                auto w = written.find(d.HostName);
                if (w != written.end()) {
                    // Comes before the test of the menu entry on purpose: a document that found no
                    // place in the menu must still keep its line in the file.
                    EXPECT_EQ(inFile.count(w->second.Line), 1u) << d.HostName;
                }
                // Menu entries are numbered from 1, and 0 marks a document without one. It has no
                // title to compare, so only its line was checked.
                if (d.Entry == 0) {
                    beyondMenu += w != written.end();
                    continue;
                }
                const std::string shown = Catalogue.Entries[d.Entry].Title.Str();
                if (w != written.end()) {
                    EXPECT_EQ(shown, w->second.Shown) << d.HostName;
                } else {
                    // A document the user wrote nothing for may show whatever it likes except a
                    // title written for another. `owner->second` is read only when the expectation
                    // fails, and then `owner` is valid.
                    auto owner = ownerOfTitle.find(shown);
                    EXPECT_TRUE(owner == ownerOfTitle.end()) << d.HostName << " shows the title of " << owner->second;
                }
            }
        };
        // Time passes between starts: what was there before is older than the file.
        auto age = [&] {
            for (const std::string& name : present) AgeFile(name);
            SetBackASecond("TOLWEN.INF");
        };
        age();
        Start();
        check("first start");
        age();

        // Gives 3 to 6 changes, each followed by a start that works on the catalogue the previous
        // one left.
        const int steps = 3 + static_cast<int>(below(4));
        for (int step = 0; step < steps; ++step) {
            std::string what;
            switch (below(6)) {
            case 0: {  // a document comes
                std::vector<std::string> absent;
                for (const std::string& name : pool)
                    if (present.count(name) == 0) absent.push_back(name);
                // Leaves the switch with `what` still empty. The start and its check run all the
                // same.
                if (absent.empty()) break;
                const std::string name = absent[below(absent.size())];
                FixtureDir::Write(name, "Neu\r\n");
                // Not entered in `written`: the newcomer has no line of the user's, so the check
                // only asks that it shows nobody else's title.
                present.insert(name);
                what = "added " + name;
                break;
            }
            case 1: {  // a document goes
                if (present.empty()) break;
                auto it = present.begin();
                std::advance(it, static_cast<long>(below(present.size())));
                // The name is read through the iterator three times before `present.erase(it)`
                // ends its life, so that erase must stay last.
                what = "removed " + *it;
                fs::remove(*it);
                // From here on the checks ask nothing about this document's line or title, even if
                // a file of that name comes back later.
                written.erase(*it);
                present.erase(it);
                break;
            }
            case 2: {  // another file comes
                const std::string name = OtherPool[below(OtherPool.size())];
                FixtureDir::Write(name, "x\n");
                what = "added " + name;
                break;
            }
            case 3: {  // another file is renamed
                const std::string from = OtherPool[below(OtherPool.size())];
                const std::string to = OtherPool[below(OtherPool.size())];
                // The target must not exist, because a rename would silently replace it. Drawing
                // the same name twice also ends here without a rename.
                if (FixtureDir::Exists(from) && !FixtureDir::Exists(to)) fs::rename(from, to);
                what = "renamed " + from + " to " + to;
                break;
            }
            case 4:  // many other files come or go
                if (others > 0 && below(2) == 0) {
                    // Removes all numbered files, and the counter returns to 0 so that new ones
                    // start at daten0.dat again.
                    for (int i = 0; i < others; ++i) fs::remove("daten" + std::to_string(i) + ".dat");
                    others = 0;
                } else {
                    // Numbers go on from `others`, so repeated steps pile up files instead of
                    // overwriting them: 120 after the first, 240 after a second.
                    for (int i = 0; i < 120; ++i) FixtureDir::Write("daten" + std::to_string(others++) + ".dat", "");
                }
                what = "many other files";
                break;
            default: what = "nothing"; break;
            }
            Start();
            check("step " + std::to_string(step) + ": " + what);
            age();
            // Stops at the first bad start, since later steps would build on a broken catalogue
            // and bury the cause under follow-up failures.
            if (::testing::Test::HasFailure()) return;
        }
    }
    // The rounds did meet what they are for.
    EXPECT_GT(tagged, 1000);
    // These bounds catch a pool or a draw changed so that the hard cases hardly occur, which would
    // let the test pass without testing them. About half of all lines are drawn as mixed.
    EXPECT_GT(mixed, 1000);
    EXPECT_GT(beyondMenu, 1000);
    // One round in six makes the many files, about 167 of 1000, so 50 leaves a wide margin.
    EXPECT_GT(manyNames, 50);
}

// A file's bytes and identity, to tell that nothing touched it.
struct FileState {
    std::string Bytes;
    // Tells a rewrite in place from a replacement: a new file renamed over the old one has equal
    // bytes but another inode.
    ino_t Inode = 0;
    long long Modified = 0;
    bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& path) {
    // `lstat` takes inode and time from a link itself, while the bytes are read through it. A
    // link's state thus changes if either the link is replaced or its target's content is altered.
    struct stat st {};
    // A missing file gives the default state, so one that is absent before and after counts as
    // unchanged.
    if (lstat(path.c_str(), &st) != 0) return {};
    // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005 and even a quick
    // rewrite shows.
    return {FixtureDir::Read(path), st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// The cases where the catalogue must touch nothing but itself, or must keep what a
// user wrote: each sets up a folder, runs one start (as `nobody` where rights matter)
// and checks the menu's titles, the reason on standard error and every target file.
TEST_F(KeepingTest, LinksHardLinksPrivateDocumentsBarsCleanUpAndMixedLines) {
    struct Case {
        const char* What;
        std::function<void()> Make;
        // In the order of the menu, from entry 1, and in code page 437.
        std::vector<std::string> Titles;  // the menu's titles after the start
        std::string Reason;               // why TOLWEN.INF was not updated ("" for none)
        // Paths are relative to the folder `disk`. A temporary named here is also exempt from the
        // check for leftovers at the end.
        std::vector<std::string> Untouched;  // files that keep bytes, inode and time
        // The empty default lets the loop call it without asking whether a case has further
        // checks.
        std::function<void()> Then = [] {};  // further checks
        bool Unprivileged = false;           // run the start as `nobody`
    };
    const std::string bericht = "Bericht\r\nZeile 2\r\n";
    const std::string catalogue = "Meine Disk\r\n1\r\nBERICHT Der Bericht\r\n";
    // 8 + 100000 bytes, well over 65536, so a reader with a 64 KiB buffer would cut it.
    const std::string longLine = "NOTIZEN " + std::string(100000, 'n');
    // Set by one case's `Make` and read by its `Then`. Both capture it by reference, so it must be
    // declared outside the table.
    ino_t longInode = 0;
    const std::vector<Case> cases = {
        {"a link to a document of the folder",
         [&] {
             FixtureDir::Write("bericht.txt", bericht);
             fs::create_symlink("bericht.txt", "TOLWEN.INF");
         },
         {"BERICHT "}, "symbolic link to a document", {"bericht.txt", "TOLWEN.INF"},
         [] { EXPECT_EQ(fs::read_symlink("TOLWEN.INF"), "bericht.txt"); }},
        {"a chain of links ending at a document in any case",
         [&] {
             FixtureDir::Write("bericht.txt", bericht);
             FixtureDir::Write("Anhang.Doc", "Anhang\r\n");
             // TOLWEN.INF leads to zwischen.inf and that to Anhang.Doc. The first link can be made
             // before its target exists, as a symbolic link stores only a path.
             fs::create_symlink("zwischen.inf", "TOLWEN.INF");
             fs::create_symlink("Anhang.Doc", "zwischen.inf");
         },
         {"ANHANG  ", "BERICHT "}, "symbolic link to a document", {"Anhang.Doc", "zwischen.inf", "TOLWEN.INF"}},
        {"a second hard link outside the folder",
         [&] {
             FixtureDir::Write("bericht.txt", bericht);
             // The count says 2 though there is one document, so an update would have something to
             // correct. The title is still taken from the file, but the file must stay as it is.
             FixtureDir::Write("../hard.inf", "Meine Disk\r\n2\r\nBERICHT Der Bericht\r\n");
             fs::create_hard_link("../hard.inf", "TOLWEN.INF");
         },
         {"BERICHT Der Bericht"}, "file with more than one hard link", {"TOLWEN.INF", "../hard.inf", "bericht.txt"}},
        {"a hard link to a document",
         [&] {
             FixtureDir::Write("bericht.txt", bericht);
             FixtureDir::Write("anhang.txt", "Anhang\r\n");
             // The catalogue and bericht.txt are now one file under two names, so writing the one
             // would destroy the text of the other.
             fs::create_hard_link("bericht.txt", "TOLWEN.INF");
         },
         {"ANHANG  ", "BERICHT "}, "file with more than one hard link", {"bericht.txt", "anhang.txt"}},
        {"a private document keeps its title and is not read",
         [&] {
             FixtureDir::Write("bericht.txt", bericht);
             // A first line that starts with byte FA gives a document's own title, as offen.txt
             // shows. If this file were read, `Geheimer Titel` could turn up in place of the
             // user's line.
             FixtureDir::Write("geheim.txt", "\xFAGeheimer Titel\r\n");
             FixtureDir::Write("offen.txt", "\xFA" "Offen\r\n");
             FixtureDir::Write("TOLWEN.INF", "Meine Disk\r\n2\r\nGEHEIM  Streng geheim\r\n");
             chmod("geheim.txt", 0600);
             // `nobody` needs the folder to create files in it and the catalogue to update it,
             // while geheim.txt keeps its owner and so stays closed to him.
             GiveToUnprivileged(".");
             GiveToUnprivileged("TOLWEN.INF");
         },
         {"BERICHT ", "GEHEIM  Streng geheim", "Offen"}, "", {"geheim.txt"},
         [] {
             // The count goes from 2 to 3, the two readable documents gain lines, and the user's
             // line for the private one comes through unchanged.
             EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"),
                       "Meine Disk\r\n3\r\nBERICHT \r\nGEHEIM  Streng geheim\r\nOFFEN\xFAOffen\r\n");
         },
         true},
        {"a private document without a line shows its padded name",
         [&] {
             FixtureDir::Write("geheim.txt", "\xFAGeheimer Titel\r\n");
             chmod("geheim.txt", 0600);
             GiveToUnprivileged(".");
         },
         {"GEHEIM  "}, "", {"geheim.txt"},
         [] { EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "Infos\r\n1\r\nGEHEIM  \r\n"); }, true},
        {"bars in a title",
         [&] {
             FixtureDir::Write("a.txt", "x\r\n");
             FixtureDir::Write("b.txt", "\xFA" "Teil|2\r\n");
             FixtureDir::Write("c.txt", "x\r\n");
             // The lines already fit the three documents, so the start must leave the file
             // untouched, bars included.
             FixtureDir::Write("TOLWEN.INF", "T\r\n3\r\nA       Kapitel 1|Kapitel 2\r\nB\xFATeil|2\r\nC       |\r\n");
         },
         {"A       Kapitel 1|Kapitel 2", "Teil|2", "C       |"}, "", {"TOLWEN.INF"},
         [] {
             // A bar inside a title must not split it into two menu items: three titles have to
             // give exactly three items.
             MenuItemTable items;
             BuildMenuItems(items);
             ASSERT_EQ(items.Count, 3);
             EXPECT_EQ(items.Items[1].Str(), "A       Kapitel 1|Kapitel 2");
         }},
        {"the clean-up takes only the exact temporaries beside the file and its link's target",
         [&] {
             FixtureDir::Write("notizen.txt", "x\r\n");
             FixtureDir::Write("KATALOG.INF", "T\r\n1\r\nNOTIZEN \r\n");
             fs::create_symlink("KATALOG.INF", "TOLWEN.INF");
             // Only the first two fit: the exact name of the link or its target, then six
             // characters. The others differ in one point each, such as a document's name, lower
             // case, four characters instead of six, or a letter in front.
             for (const char* name : {".KATALOG.INF.tolwen-partial-Zz9999", ".TOLWEN.INF.tolwen-partial-a1B2c3",
                                      ".Notizen.txt.tolwen-partial-sicher", ".notizen.txt.tolwen-partial-abcdef",
                                      ".tolwen.inf.tolwen-partial-abcdef", ".KATALOG.INF.tolwen-partial-Zz99",
                                      "x.KATALOG.INF.tolwen-partial-Zz9999"})
                 FixtureDir::Write(name, "alt");
         },
         {"NOTIZEN "}, "",
         {"KATALOG.INF", ".Notizen.txt.tolwen-partial-sicher", ".notizen.txt.tolwen-partial-abcdef",
          ".tolwen.inf.tolwen-partial-abcdef", ".KATALOG.INF.tolwen-partial-Zz99", "x.KATALOG.INF.tolwen-partial-Zz9999"},
         [] {
             EXPECT_FALSE(FixtureDir::Exists(".KATALOG.INF.tolwen-partial-Zz9999"));
             EXPECT_FALSE(FixtureDir::Exists(".TOLWEN.INF.tolwen-partial-a1B2c3"));
         }},
        {"mixed lines: a name in code page 437 and a UTF-8 rest, and the other way round",
         [&] {
             FixtureDir::Write("\xC3\xA4rger.txt", "x\r\n");        // ÄRGER.TXT
             FixtureDir::Write("\xC3\xBC" "bel.txt", "x\r\n");       // ÜBEL.TXT
             // The first line has Ä as 8E, then a middle dot and title in UTF-8; the second has Ü
             // in UTF-8, then the dot as FA and ü as 81. Both must be matched and shown in code
             // page 437 without being rewritten.
             FixtureDir::Write("TOLWEN.INF", "T\r\n2\r\n\x8ERGER   \xC2\xB7Gr\xC3\xBC\xC3\x9F" "e\r\n"
                                             "\xC3\x9C" "BEL    \xFA" "F\x81r alle\r\n");
         },
         {"Gr\x81\xE1" "e", "F\x81r alle"}, "", {"TOLWEN.INF"}},
        {"a line over 64 KiB is kept whole through a rewrite",
         [&] {
             FixtureDir::Write("notizen.txt", "x\r\n");
             // This document has no line yet, which forces the rewrite that the long line must
             // survive.
             FixtureDir::Write("anhang.txt", "x\r\n");
             FixtureDir::Write("TOLWEN.INF", "T\r\n1\r\n" + longLine + "\r\n");
         },
         {"ANHANG  ", longLine.substr(0, 30)}, "", {},
         [&] { EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "T\r\n2\r\nANHANG  \r\n" + longLine + "\r\n"); }},
        {"no temporary can be made beside a link's target of a long name: rewritten in place",
         [&] {
             FixtureDir::Write("notizen.txt", "x\r\n");
             // The name has 244 bytes. A dot before it, `.tolwen-partial-` and six characters
             // after it make 267, over the usual limit of 255 for a file name.
             FixtureDir::Write(std::string(240, 'K') + ".INF", "T\r\n0\r\nNOTIZEN Meine\r\n");
             fs::create_symlink(std::string(240, 'K') + ".INF", "TOLWEN.INF");
             longInode = StateOf(std::string(240, 'K') + ".INF").Inode;
         },
         {"NOTIZEN Meine"}, "", {},
         [&] {
             EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "T\r\n1\r\nNOTIZEN Meine\r\n");
             // The same inode proves that the target was rewritten in place and not replaced.
             EXPECT_EQ(StateOf(std::string(240, 'K') + ".INF").Inode, longInode);
             EXPECT_TRUE(fs::is_symlink("TOLWEN.INF"));
         }},
        {"a folder without documents gets no catalogue",
         [&] { FixtureDir::Write("notes.md", "x\n"); }, {"- keine -"}, "", {"notes.md"},
         [] { EXPECT_FALSE(FixtureDir::Exists("TOLWEN.INF")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Unprivileged && CannotDropPrivileges()) continue;
        FixtureDir parent;
        fs::create_directory("disk");
        // Working one level down keeps `../hard.inf` outside the scanned folder but still inside
        // the fixture.
        fs::current_path("disk");
        c.Make();
        std::map<std::string, FileState> before;
        // Must come after `Make`, which creates the files, and before the start, which might
        // change them.
        for (const std::string& name : c.Untouched) before[name] = StateOf(name);
        if (c.Unprivileged && geteuid() == 0) {
            // Root reads every file: only `nobody` sees the private document as such.
            chmod(parent.Path().c_str(), 0755);
            // The start runs in a child process, since dropped rights cannot be regained. Its
            // memory is lost to the parent, so the results travel as one line on standard error
            // that the pattern checks, while the files it wrote remain for the checks below.
            EXPECT_EXIT(
                {
                    BecomeUnprivileged();
                    Start();
                    std::string titles;
                    for (int i = 1; i <= Catalogue.Count; ++i) titles += "[" + Catalogue.Entries[i].Title.Str() + "]";
                    // Opening the private document gives the file dialog.
                    ScriptKeys({KeySpace});
                    ViewDocument("GEHEIM.TXT", false, 4, 6, 77, 22);
                    std::string dialog;
                    for (const ScreenImage& image : Headless.Snapshots)
                        for (std::size_t k = 0; k < image.size(); k += 2) dialog += static_cast<char>(image[k]);
                    std::string expected;
                    for (const std::string& t : c.Titles) expected += "[" + t + "]";
                    std::fprintf(stderr, "titles %s reason [%s] dialog %d\n", titles == expected ? "as expected" : titles.c_str(),
                                 CatalogueNotUpdated.c_str(), dialog.find("Dateifehler") != std::string::npos);
                    std::_Exit(0);
                },
                ::testing::ExitedWithCode(0), "titles as expected reason \\[\\] dialog 1");
        } else {
            // An ordinary user: a file of his own that he may not read stands for it.
            if (c.Unprivileged) chmod("geheim.txt", 0);
            Start();
            std::vector<std::string> titles;
            for (int i = 1; i <= Catalogue.Count; ++i) titles.push_back(Catalogue.Entries[i].Title.Str());
            EXPECT_EQ(titles, c.Titles);
            EXPECT_EQ(CatalogueNotUpdated, c.Reason);
        }
        for (const std::string& name : c.Untouched) EXPECT_TRUE(StateOf(name) == before[name]) << name;
        // Runs in this process in both branches and while `disk` is still the current folder, so
        // it can judge only the files when the start ran in the child.
        c.Then();
        // No start may leave a temporary of its own behind. Those in `before` were put there by
        // the case and are meant to stay.
        for (const std::string& name : FixtureDir::Names())
            EXPECT_FALSE(name.find("tolwen-partial") != std::string::npos && before.count(name) == 0) << name;
    }
}

}  // namespace
