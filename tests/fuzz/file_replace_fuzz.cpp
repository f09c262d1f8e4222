// Fuzz target: replacing a file's contents. The input chooses what the name stands for
// (nothing, a file, a file with a second hard link, a link to a file of the folder, a
// chain of two links, a link out of the folder, a dangling link, a folder, a FIFO), the
// old contents and the new, and some leftover and user files beside it. The outcome is
// checked against what the rules say, read back with plain file calls: the new bytes
// where a write may go, every other file untouched, links kept, no temporary left, the
// killed runs' temporaries gone and the user's look-alikes kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/files/file_replace.h"

namespace {

namespace fs = std::filesystem;

enum class Shape { Missing, File, HardLinked, LinkInside, LinkChain, LinkOutside, Dangling, Folder, Fifo };

// A name a killed run's temporary has: ".NAME.tolwen-partial-" and six letters or digits.
bool TemporaryForm(const std::string& name) {
    const std::string mark = ".tolwen-partial-";
    if (name.size() < 2 + mark.size() + 6 || name[0] != '.') return false;
    if (name.compare(name.size() - 6 - mark.size(), mark.size(), mark) != 0) return false;
    for (char c : name.substr(name.size() - 6))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
    return names;
}

ino_t InodeOf(const std::string& name) {
    struct stat st {};
    return lstat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Shape shape = static_cast<Shape>(data[0] % 9);
    const std::uint8_t extras = data[1];
    // The rest: old contents and new contents, split at the first 0xFF (none: new = old).
    std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    std::size_t split = rest.find('\xFF');
    const std::string old = rest.substr(0, split);
    const std::string bytes = split == std::string::npos ? old : rest.substr(split + 1);

    const fs::path folder = fs::current_path() / "folder";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove_all(folder.parent_path() / "outside", ignored);
    fs::create_directory(folder);
    fs::create_directory(folder.parent_path() / "outside");
    WriteWholeFile((folder.parent_path() / "outside" / "notes").string(), old);
    fs::current_path(folder);

    switch (shape) {
    case Shape::Missing: break;
    case Shape::File: WriteWholeFile("CAT", old); break;
    case Shape::HardLinked:
        WriteWholeFile("CAT", old);
        FUZZ_CHECK(link("CAT", "OTHER") == 0);
        break;
    case Shape::LinkInside:
        WriteWholeFile("TARGET", old);
        FUZZ_CHECK(symlink("TARGET", "CAT") == 0);
        break;
    case Shape::LinkChain:
        WriteWholeFile("TARGET", old);
        FUZZ_CHECK(symlink("TARGET", "MIDDLE") == 0 && symlink("./MIDDLE", "CAT") == 0);
        break;
    case Shape::LinkOutside: FUZZ_CHECK(symlink("../outside/notes", "CAT") == 0); break;
    case Shape::Dangling: FUZZ_CHECK(symlink("nowhere", "CAT") == 0); break;
    case Shape::Folder: FUZZ_CHECK(mkdir("CAT", 0755) == 0); break;
    case Shape::Fifo: FUZZ_CHECK(mkfifo("CAT", 0644) == 0); break;
    }
    // Leftovers of killed runs, and a user's own files that only look like them.
    std::set<std::string> leftovers, users;
    if (extras & 1) leftovers.insert(".CAT.tolwen-partial-a1B2c3");
    if (extras & 2) users.insert(".OTHER.tolwen-partial-ZZ9999");  // beside a file not named
    if (extras & 4) users.insert(".CAT.backup");
    if (extras & 8) users.insert(".CAT.tolwen-partial-toolong");
    if (extras & 16) users.insert("CAT.tolwen-partial-abcdef");
    for (const std::string& name : leftovers) WriteWholeFile(name, "alt");
    for (const std::string& name : users) WriteWholeFile(name, "meins");
    std::set<std::string> before = Names();
    const ino_t inode = InodeOf(shape == Shape::LinkInside || shape == Shape::LinkChain ? "TARGET" : "CAT");

    RemoveLeftoverTemporaries({"CAT"});
    for (const std::string& name : leftovers) before.erase(name);
    FUZZ_CHECK(Names() == before);
    for (const std::string& name : users) FUZZ_CHECK(ReadWholeFile(name) == "meins");

    const ReplaceResult result = ReplaceFile("CAT", bytes);
    const std::string outside = ReadWholeFile((folder.parent_path() / "outside" / "notes").string());
    FUZZ_CHECK(outside == old);
    switch (shape) {
    case Shape::Missing:
        FUZZ_CHECK(result.Error == 0 && !result.Unchanged);
        FUZZ_CHECK(ReadWholeFile("CAT") == bytes);
        before.insert("CAT");
        break;
    case Shape::File:
        FUZZ_CHECK(result.Error == 0 && result.Unchanged == (bytes == old));
        FUZZ_CHECK(ReadWholeFile("CAT") == bytes);
        if (bytes == old) FUZZ_CHECK(InodeOf("CAT") == inode);
        break;
    case Shape::HardLinked:
        // Rewritten in place: both names see the new bytes.
        FUZZ_CHECK(result.Error == 0);
        FUZZ_CHECK(ReadWholeFile("CAT") == bytes && ReadWholeFile("OTHER") == bytes);
        FUZZ_CHECK(InodeOf("CAT") == inode && InodeOf("OTHER") == inode);
        break;
    case Shape::LinkInside:
    case Shape::LinkChain:
        FUZZ_CHECK(result.Error == 0);
        FUZZ_CHECK(fs::is_symlink("CAT"));
        FUZZ_CHECK(ReadWholeFile("TARGET") == bytes);
        if (bytes == old) FUZZ_CHECK(InodeOf("TARGET") == inode);
        break;
    case Shape::LinkOutside:
    case Shape::Dangling:
    case Shape::Folder:
    case Shape::Fifo:
        FUZZ_CHECK(result.Error != 0 && !result.Reason.empty());
        break;
    }
    if (shape == Shape::LinkOutside) FUZZ_CHECK(fs::read_symlink("CAT") == "../outside/notes");
    if (shape == Shape::Dangling) FUZZ_CHECK(fs::read_symlink("CAT") == "nowhere");
    // Nothing else in the folder came or went: no temporary is left behind.
    const std::set<std::string> after = Names();
    FUZZ_CHECK(after == before);
    for (const std::string& name : after) FUZZ_CHECK(users.count(name) != 0 || !TemporaryForm(name));

    fs::current_path(folder.parent_path());
    fs::remove_all(folder, ignored);
    return 0;
}
