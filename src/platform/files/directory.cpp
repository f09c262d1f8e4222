// Directory search of the current directory with DOS names, attributes and masks,
// and the lookup of a host file by its DOS name.
#include "platform/files/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "platform/files/compressed_text.h"
#include "platform/files/dos_names.h"
#include "platform/runtime/host_errors.h"
#include "platform/runtime/runtime.h"

int SearchStatus = 0;
std::uint64_t ExaminedEntries = 0;

namespace {

// The DOS number for a directory that cannot be listed: 5 when access is denied,
// 4 when no more files can be opened, else 3 (the path is gone).
int DirectoryError(int hostError) {
    // A listing that fails for lack of memory is no empty directory.
    if (hostError == ENOMEM) FatalError(ErrorHeapOverflow);
    int number = DosErrorOf(hostError, HostOperation::Open);
    return number == ErrorAccessDenied || number == ErrorTooManyOpenFiles ? number : ErrorPathNotFound;
}

// What readdir's type says about an entry; links and untyped entries are looked at later.
HostKind KindOf(unsigned char type) {
    switch (type) {
    case DT_REG: return HostKind::File;
    case DT_DIR: return HostKind::Directory;
    case DT_LNK:
    case DT_UNKNOWN: return HostKind::Unknown;
    default: return HostKind::Other;  // FIFOs, sockets, devices
    }
}

// The names of the current directory with their DOS names, in sorted host-name order.
// No entry is looked at here: the names and readdir's types are all it takes.
// Returns 0, or the DOS number of the failure when the directory cannot be read.
int ReadCurrentDirectory(std::vector<FoundEntry>& entries) {
    entries.clear();
    DIR* dir = opendir(".");
    if (dir == nullptr) return DirectoryError(errno);
    for (;;) {
        errno = 0;
        dirent* item = readdir(dir);
        if (item == nullptr) break;
        entries.push_back(FoundEntry{item->d_name, {}, KindOf(item->d_type)});
        if ((entries.size() & 4095) == 0) SafePoint();
    }
    int readError = errno;
    closedir(dir);
    if (readError != 0) {
        entries.clear();
        return DirectoryError(readError);
    }
    std::sort(entries.begin(), entries.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.HostName < b.HostName; });
    // A compressed file goes by its name without the suffix (LIESMICH.TXT.gz as
    // LIESMICH.TXT), as the text it holds; a plain file of that name comes first.
    std::vector<std::string> hostNames;
    hostNames.reserve(entries.size());
    for (const FoundEntry& e : entries) hostNames.emplace_back(NameBehindCompression(e.HostName));
    std::vector<std::string> dosNames = MapDosNames(hostNames);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].Name = dosNames[i];
        entries[i].OwnExtension = KeepsOwnExtension(hostNames[i], dosNames[i]);
    }
    return 0;
}

// The last listing of the current directory, and what identifies the directory's state
// then: the same folder whose modification time has not moved has the same names.
struct ListingCache {
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Modified {};
    Listing Entries;  // nullptr: nothing remembered
};
ListingCache LastListing;

// Reads the current directory and keeps the listing for later lookups by DOS name.
// nullptr and the DOS number in status when it cannot be read.
Listing ReadAndRemember(int& status) {
    struct stat before {};
    bool known = stat(".", &before) == 0;
    auto entries = std::make_shared<std::vector<FoundEntry>>();
    status = ReadCurrentDirectory(*entries);
    LastListing = ListingCache{};
    if (status != 0) return nullptr;
    if (known) LastListing = ListingCache{before.st_dev, before.st_ino, before.st_mtim, entries};
    return entries;
}

// The remembered listing when the directory has not changed since, else nullptr.
Listing RememberedListing() {
    struct stat st {};
    if (LastListing.Entries == nullptr || stat(".", &st) != 0) return nullptr;
    if (st.st_dev != LastListing.Device || st.st_ino != LastListing.Inode ||
        st.st_mtim.tv_sec != LastListing.Modified.tv_sec || st.st_mtim.tv_nsec != LastListing.Modified.tv_nsec)
        return nullptr;
    return LastListing.Entries;
}

// The host name of the listed entry whose DOS name is wanted, when it is a file or a
// directory now (links followed); "" otherwise.
std::string FindListed(const std::vector<FoundEntry>& entries, const std::string& wanted) {
    for (const FoundEntry& e : entries) {
        if (e.Name != wanted || e.HostName == "." || e.HostName == "..") continue;
        struct stat st {};
        if (stat(e.HostName.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return e.HostName;
        return "";
    }
    return "";
}

// True for the names that begin with a dot, apart from "." and "..".
bool IsHiddenName(const std::string& name) { return name.front() == '.' && name != "." && name != ".."; }

// Looks an entry up (following links) and fills the found entry's attributes. False for anything but a regular file or a directory, and for a dangling link.
bool Examine(const FoundEntry& found, DirectoryEntry& entry) {
    ++ExaminedEntries;
    struct stat st {};
    if (fstatat(AT_FDCWD, found.HostName.c_str(), &st, 0) != 0) return false;
    bool isDir = S_ISDIR(st.st_mode);
    if (!isDir && !S_ISREG(st.st_mode)) return false;
    entry.Attr = isDir ? AttrDirectory : AttrArchive;
    if (faccessat(AT_FDCWD, found.HostName.c_str(), W_OK, AT_EACCESS) != 0) entry.Attr |= AttrReadOnly;
    if (IsHiddenName(found.HostName)) entry.Attr |= AttrHidden;
    entry.Name = found.Name;
    entry.HostName = found.HostName;
    entry.OwnExtension = found.OwnExtension;
    return true;
}

// The host names that the last search delivered, by DOS name, and the directory they
// belong to (its identity and its path, since a removed folder's inode may come back).
struct DeliveredNames {
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Path;
    std::unordered_map<std::string, std::string> HostByName;
};
DeliveredNames Delivered;

// The directory's identity now; false when it cannot be told.
bool CurrentIdentity(dev_t& device, ino_t& inode, std::string& path) {
    struct stat st {};
    if (stat(".", &st) != 0) return false;
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return false;
    device = st.st_dev;
    inode = st.st_ino;
    path = buffer;
    return true;
}

// Starts a new record of delivered names for the current directory.
void ForgetDelivered() {
    Delivered = DeliveredNames{};
    if (!CurrentIdentity(Delivered.Device, Delivered.Inode, Delivered.Path)) Delivered.Path.clear();
}

// The host name delivered for the DOS name in the current directory; nullptr when the
// last search there delivered no such name.
const std::string* DeliveredHost(const std::string& dosName) {
    if (Delivered.Path.empty()) return nullptr;
    auto it = Delivered.HostByName.find(dosName);
    if (it == Delivered.HostByName.end()) return nullptr;
    dev_t device;
    ino_t inode;
    std::string path;
    if (!CurrentIdentity(device, inode, path) || device != Delivered.Device || inode != Delivered.Inode ||
        path != Delivered.Path)
        return nullptr;
    return &it->second;
}

}  // namespace

void FindFirstEntry(std::string_view pattern, std::uint8_t attributeMask, DirectoryEntry& entry, NameFilter filter) {
    entry = DirectoryEntry{};
    entry.Mask = attributeMask;
    ForgetDelivered();
    int status = 0;
    entry.Found = ReadAndRemember(status);
    if (entry.Found == nullptr) {
        SearchStatus = status;
        return;
    }
    // What the name and readdir's type already rule out is never looked at.
    const bool hiddenWanted = (attributeMask & AttrHidden) != 0;
    const bool directoriesWanted = (attributeMask & AttrDirectory) != 0;
    const std::vector<FoundEntry>& all = *entry.Found;
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        const FoundEntry& e = all[i];
        if (e.Kind == HostKind::Other) continue;
        if (e.Kind == HostKind::Directory && !directoriesWanted) continue;
        if (!hiddenWanted && IsHiddenName(e.HostName)) continue;
        if (!MatchesDosPattern(e.Name.View(), pattern)) continue;
        if (filter != nullptr && !filter(e.Name.View(), e.OwnExtension)) continue;
        entry.Matches.push_back(i);
    }
    FindNextEntry(entry);
}

void FindNextEntry(DirectoryEntry& entry) {
    // Hidden, system and directory entries are found only when the mask names them.
    constexpr std::uint8_t Special = AttrHidden | AttrSystem | AttrVolume | AttrDirectory;
    while (entry.Next < entry.Matches.size()) {
        const FoundEntry& found = (*entry.Found)[entry.Matches[entry.Next++]];
        if (!Examine(found, entry)) continue;
        if ((entry.Attr & Special & ~entry.Mask) != 0) continue;
        Delivered.HostByName.try_emplace(found.Name.Str(), found.HostName);
        SearchStatus = 0;
        return;
    }
    SearchStatus = ErrorNoMoreFiles;
}

std::string HostNameFor(std::string_view dosName) {
    if (dosName.empty()) return "";
    // A delivered name is the file it was delivered for, while that file is a file or
    // a directory still.
    if (const std::string* host = DeliveredHost(DosUpperCase(dosName))) {
        struct stat st {};
        return stat(host->c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ? *host : "";
    }
    std::string exact(dosName);
    struct stat st {};
    if (exact.find('\0') == std::string::npos && stat(exact.c_str(), &st) == 0) return exact;
    std::string wanted = DosUpperCase(dosName);
    // The listing of the scan serves while the directory is unchanged (a big directory
    // is not read again for every document); a name it does not give is looked for in a
    // fresh listing, in case a change fell within the same tick of the clock.
    if (Listing remembered = RememberedListing()) {
        std::string host = FindListed(*remembered, wanted);
        if (!host.empty()) return host;
    }
    int status = 0;
    Listing fresh = ReadAndRemember(status);
    return fresh == nullptr ? "" : FindListed(*fresh, wanted);
}

Listing CurrentListing() {
    if (Listing remembered = RememberedListing()) return remembered;
    int status = 0;
    return ReadAndRemember(status);
}
