// Titles stay with their own documents: a seeded property test on random folders made
// here (names sharing bases and prefixes, case twins, aliases whose numbers meet,
// umlauts and invalid bytes, folders of many names), changed at random between starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
#include "windows/window_manager.h"

namespace fs = std::filesystem;

namespace {

// Host names of long documents whose aliases meet: the same prefix, extension and number.
std::vector<std::string> CollidingNames() {
    std::map<std::string, std::vector<std::string>> byAlias;
    for (int i = 1; i <= 4000; ++i)
        for (const char* stem : {"handbuch-teil", "installation-"}) {
            std::string host = stem + std::to_string(i) + ".txt";
            byAlias[PreferredDosName(host)].push_back(host);
        }
    std::vector<std::string> names;
    for (const auto& [alias, hosts] : byAlias) {
        if (hosts.size() < 2) continue;
        names.insert(names.end(), hosts.begin(), hosts.begin() + std::min<std::size_t>(hosts.size(), 3));
        if (names.size() >= 24) break;
    }
    return names;
}

// The names documents are drawn from.
std::vector<std::string> DocumentPool() {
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

const std::vector<std::string> OtherPool = {"notes.md", "bild.png", "Makefile", "liste.txt2", "Bericht.docx",
                                            "notizen.txt~", "daten.csv", "README"};

// Sets a file's modification time back to 2000 (its change time becomes now).
void AgeFile(const std::string& name) {
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Sets a file's modification time to one second ago.
void SetBackASecond(const std::string& name) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= 1;
    struct timespec times[2] = {now, now};
    utimensat(AT_FDCWD, name.c_str(), times, 0);
}

// The lines of a file without their ends (CR LF, CR or LF).
std::vector<std::string> FileLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// What a user wrote for a document: the whole line and the title the menu shows for it.
struct Written {
    std::string Line;
    std::string Shown;
};

class KeepingTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessConsole();
        MainWindows = WindowManager{};
        StartMainWindows();
    }
    void TearDown() override { ShutDownWindowManager(MainWindows); }

    // A start: the scan and the merge, as the shell runs them.
    static void Start() {
        ResetShellState();
        ResetCatalogue();
        ScanDocuments("*.*");
        MergeCatalogueFile();
    }

    // The documents of the last scan as the binding sees them.
    static std::vector<BindingDocument> Described() {
        std::vector<BindingDocument> documents;
        for (const FolderDocument& d : FolderDocuments) documents.push_back(DescribeDocument(d.HostName, d.DosName.View()));
        return documents;
    }
};

TEST_F(KeepingTest, EveryTitleStaysWithItsOwnDocumentThroughRandomChanges) {
    const std::vector<std::string> pool = DocumentPool();
    const unsigned seed = 20270102;
    std::mt19937 random(seed);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int tagged = 0, mixed = 0, beyondMenu = 0, manyNames = 0;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        FixtureDir dir;
        std::set<std::string> present;
        std::vector<std::string> order = pool;
        std::shuffle(order.begin(), order.end(), random);
        const std::size_t count = 11 + below(20);
        for (std::size_t i = 0; i < count; ++i) {
            FixtureDir::Write(order[i], "Text\r\n");
            present.insert(order[i]);
        }
        int others = 0;
        if (below(6) == 0) {
            ++manyNames;
            for (int i = 0; i < 100 + static_cast<int>(below(40)); ++i)
                FixtureDir::Write("daten" + std::to_string(others++) + ".dat", "1;2\n");
        }
        Start();

        // The user writes a title for every document, in a line of the key the program
        // gives it, in code page 437, UTF-8 or both mixed, in any order.
        std::map<std::string, Written> written;
        std::vector<std::string> lines;
        const std::vector<BindingDocument> documents = Described();
        for (std::size_t d = 0; d < documents.size(); ++d) {
            const std::string key = TitleLineKey(documents, d);
            const bool keyTagged = key.size() > 8;
            tagged += keyTagged;
            std::string title = "Titel " + std::to_string(round) + "-" + std::to_string(d);
            const int encoding = static_cast<int>(below(4));
            std::string line;
            std::string shownTitle = title + "\x84";  // ends with ä
            switch (encoding) {
            case 0: line = key + title + "\x84"; break;
            case 1: line = Cp437TextToUtf8(key) + title + "\xC3\xA4"; break;
            case 2: line = key + title + "\xC3\xA4"; break;   // key in code page 437, title in UTF-8
            default: line = Cp437TextToUtf8(key) + title + "\x84"; break;
            }
            mixed += encoding >= 2;
            written[documents[d].HostName] = {line, keyTagged ? shownTitle : documents[d].Padded + shownTitle};
            lines.push_back(line);
        }
        std::shuffle(lines.begin(), lines.end(), random);
        std::string file = "Meine Disk\r\n" + std::to_string(below(40)) + "\r\n";
        for (const std::string& line : lines) file += line + "\r\n";
        FixtureDir::Write("TOLWEN.INF", file);

        // Checks what a start gave: every document still there that has a user's line
        // shows its own title and its line is in the file byte for byte; no document
        // shows another's title.
        auto check = [&](const std::string& when) {
            SCOPED_TRACE(when);
            ASSERT_EQ(CatalogueNotUpdated, "");
            const std::vector<std::string> fileLines = FileLines(FixtureDir::Read("TOLWEN.INF"));
            const std::set<std::string> inFile(fileLines.begin(), fileLines.end());
            std::map<std::string, std::string> ownerOfTitle;
            for (const auto& [host, w] : written) ownerOfTitle[w.Shown] = host;
            for (const FolderDocument& d : FolderDocuments) {
                auto w = written.find(d.HostName);
                if (w != written.end()) {
                    EXPECT_EQ(inFile.count(w->second.Line), 1u) << d.HostName;
                }
                if (d.Entry == 0) {
                    beyondMenu += w != written.end();
                    continue;
                }
                const std::string shown = Catalogue.Entries[d.Entry].Title.Str();
                if (w != written.end()) {
                    EXPECT_EQ(shown, w->second.Shown) << d.HostName;
                } else {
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

        const int steps = 3 + static_cast<int>(below(4));
        for (int step = 0; step < steps; ++step) {
            std::string what;
            switch (below(6)) {
            case 0: {  // a document comes
                std::vector<std::string> absent;
                for (const std::string& name : pool)
                    if (present.count(name) == 0) absent.push_back(name);
                if (absent.empty()) break;
                const std::string name = absent[below(absent.size())];
                FixtureDir::Write(name, "Neu\r\n");
                present.insert(name);
                what = "added " + name;
                break;
            }
            case 1: {  // a document goes
                if (present.empty()) break;
                auto it = present.begin();
                std::advance(it, static_cast<long>(below(present.size())));
                what = "removed " + *it;
                fs::remove(*it);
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
                if (FixtureDir::Exists(from) && !FixtureDir::Exists(to)) fs::rename(from, to);
                what = "renamed " + from + " to " + to;
                break;
            }
            case 4:  // many other files come or go
                if (others > 0 && below(2) == 0) {
                    for (int i = 0; i < others; ++i) fs::remove("daten" + std::to_string(i) + ".dat");
                    others = 0;
                } else {
                    for (int i = 0; i < 120; ++i) FixtureDir::Write("daten" + std::to_string(others++) + ".dat", "");
                }
                what = "many other files";
                break;
            default: what = "nothing"; break;
            }
            Start();
            check("step " + std::to_string(step) + ": " + what);
            age();
            if (::testing::Test::HasFailure()) return;
        }
    }
    // The rounds did meet what they are for.
    EXPECT_GT(tagged, 1000);
    EXPECT_GT(mixed, 1000);
    EXPECT_GT(beyondMenu, 1000);
    EXPECT_GT(manyNames, 50);
}

}  // namespace
