// The directory scan: lists the current directory, sorts it and takes the
// documents among its names into the catalogue.
#include "catalogue/directory_scan.h"

#include <algorithm>
#include <array>

#include "catalogue/catalogue.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
#include "platform/runtime/event_log.h"
#include "state/program_state.h"
#include "windows/wait_for_space.h"
#include "windows/window_manager.h"

const std::string_view ExcludedNames = "COMMAND.COM TOLWEN.EXE INFO.EXE AUTOEXEC.BAT KEYBGR.COM START.BAT";

namespace {

constexpr std::array<std::string_view, 5> AcceptedExtensions = {"BES", "TXT", "DOK", "DOC", "ME"};

// True when a sorts before b by code page 437 codes; a prefix comes first.
bool Before(const String12& a, const String12& b) {
    std::size_t n = std::min(a.Size(), b.Size());
    for (std::size_t i = 0; i < n; ++i)
        if (a.Code(i) != b.Code(i)) return a.Code(i) < b.Code(i);
    return a.Size() < b.Size();
}

// Sorts in the order passes of neighbour exchanges give (a stable sort), without their
// cost in a folder of many names.
void SortNames(std::vector<ListedName>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const ListedName& a, const ListedName& b) { return Before(a.Name, b.Name); });
}

// The dialog for a directory without any entry.
void ShowNoEntryDialog() {
    OpenWindow(MainWindows, 20, 10, 50, 12, 0x00, "Fehler", 54);
    MoveCursor(4, 1);
    WriteText("Keine Datei vorhanden !");
    WaitForSpace();
    CloseWindow(MainWindows, MainWindows.WindowCount);
}

bool IsAccepted(std::string_view extension) {
    for (auto accepted : AcceptedExtensions)
        if (extension == accepted) return true;
    return false;
}

// The names the directory search delivers, in its order (with a filter, only those it lets pass).
std::vector<ListedName> CollectNames(std::string_view mask, NameFilter filter = nullptr) {
    std::vector<ListedName> list;
    DirectoryEntry entry;
    FindFirstEntry(mask, 0x3F, entry, filter);
    while (SearchStatus == 0) {
        String12 name = entry.Name;
        if (entry.Attr == AttrDirectory) name.Append('\\');
        String12 packed;
        for (char c : name.View())
            if (c != ' ') packed.Append(c);
        list.push_back({packed, entry.Attr, entry.OwnExtension, entry.HostName});
        FindNextEntry(entry);
    }
    return list;
}

// What became of a listed name, for the log.
void LogName(const ListedName& listed, const char* what) {
    if (!EventLogOn()) return;
    char name[16];
    PrintableText(listed.Name.View(), name, sizeof name);
    LogEvent("catalog", "%s: %s", name, what);
}

// Why a name, by itself, is no document's; nullptr where it may be one.
const char* NotADocumentsName(std::string_view text, bool ownExtension) {
    // Only a file's own extension counts: a name without a dot has none, and the
    // extension of an alias may be cut from a longer one (LIST~123.TXT for
    // "liste.txt2").
    if (!ownExtension) return "no extension of its own";
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return "no extension of its own";
    if (ExcludedNames.find(text) != std::string_view::npos) return "one of the program's own files";
    if (!IsAccepted(text.substr(dot + 1, 3))) return "not a document's extension";
    return nullptr;
}

// The search's filter: a name that cannot be a document's is passed over (and logged)
// before its file is looked at, so a folder of many other files costs only their names.
bool MayBeADocumentsName(std::string_view dosName, bool ownExtension) {
    String12 packed;
    for (char c : dosName)
        if (c != ' ') packed.Append(c);
    const char* why = NotADocumentsName(packed.View(), ownExtension);
    if (why != nullptr) LogName(ListedName{packed, 0, ownExtension, {}}, why);
    return why == nullptr;
}

// True for a listed name that is a document.
bool IsDocument(const ListedName& listed) {
    auto no = [&listed](const char* why) {
        LogName(listed, why);
        return false;
    };
    // A folder is no document, however it is named (DOCS, Documents, NOTES.TXT).
    if ((listed.Attr & AttrDirectory) != 0) return no("a folder");
    if (const char* why = NotADocumentsName(listed.Name.View(), listed.OwnExtension)) return no(why);
    LogName(listed, "a document");
    return true;
}

}  // namespace

bool IsDocumentHostName(std::string_view hostName) {
    std::size_t start = hostName.find_first_not_of('.');
    std::size_t dot = hostName.rfind('.');
    if (start == std::string_view::npos || dot == std::string_view::npos || dot < start) return false;
    std::string extension(hostName.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return IsAccepted(extension);
}

std::vector<ListedName> ListDirectory(std::string_view mask) {
    std::vector<ListedName> list = CollectNames(mask);
    SortNames(list);
    return list;
}

void ScanDocuments(std::string_view mask) {
    if (!CollectDocuments(mask)) {
        LogEvent("catalog", "no names listed: the no-entry dialog");
        ShowNoEntryDialog();
    }
}

bool CollectDocuments(std::string_view mask) {
    std::vector<ListedName> list = CollectNames(mask, MayBeADocumentsName);
    if (list.empty()) {
        // No name that may be a document's: the folder may still hold other entries.
        DirectoryEntry any;
        FindFirstEntry(mask, 0x3F, any);
        if (SearchStatus != 0) {
            Catalogue.ListingFailed = true;
            return false;
        }
    }
    LogEvent("catalog", "%zu names listed that may be documents", list.size());
    std::vector<ListedName> documents;
    for (ListedName& listed : list)
        if (IsDocument(listed)) documents.push_back(std::move(listed));
    if (documents.size() <= static_cast<std::size_t>(DocumentListLimit)) SortNames(documents);
    FolderDocuments.clear();
    FolderDocuments.reserve(documents.size());
    for (const ListedName& listed : documents) {
        FolderDocument document{listed.HostName, listed.Name, 0};
        if (Catalogue.Count < CatalogueSlots) {
            ++Catalogue.Count;
            CatalogueEntry& e = Catalogue.Entries[Catalogue.Count];
            std::string_view text = listed.Name.View();
            std::string_view extension = text.substr(text.find('.') + 1, 3);
            std::size_t cut = extension.size() + 1;
            e.FileName = text.substr(0, text.size() > cut ? text.size() - cut : 0);
            e.Extension = ".";
            e.Extension.Append(extension);
            std::string title(e.FileName.View());
            title.resize(8, ' ');
            e.Title = title;
            if (Catalogue.Count <= CatalogueShown) document.Entry = Catalogue.Count;
        } else {
            LogName(listed, "beyond the catalogue's slots");
        }
        FolderDocuments.push_back(std::move(document));
    }
    if (Catalogue.Count > 8) MenuSpacing = 1;
    if (Catalogue.Count > CatalogueShown) Catalogue.Count = CatalogueShown;
    if (Catalogue.Count == 0) {
        Catalogue.Count = 1;
        Catalogue.Entries[1].Title = "- keine -";
    }
    return true;
}
