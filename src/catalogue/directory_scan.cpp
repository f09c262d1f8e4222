// The directory scan: lists the current directory, sorts it and takes the
// documents among its names into the catalogue.
#include "catalogue/directory_scan.h"

#include <array>

#include "catalogue/catalogue.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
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

// Passes of neighbour exchanges until a pass exchanges nothing.
void BubbleSort(std::vector<ListedName>& list) {
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            if (Before(list[i + 1].Name, list[i].Name)) {
                std::swap(list[i], list[i + 1]);
                exchanged = true;
            }
        }
    }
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

}  // namespace

std::vector<ListedName> ListDirectory(std::string_view mask) {
    std::vector<ListedName> list;
    bool complete = true;
    DirectoryEntry entry;
    FindFirstEntry(mask, 0x3F, entry);
    while (SearchStatus == 0) {
        if (list.size() == DirectoryListLimit) {
            complete = false;
            break;
        }
        String12 name = entry.Name;
        if (entry.Attr == AttrDirectory) name.Append('\\');
        String12 packed;
        for (char c : name.View())
            if (c != ' ') packed.Append(c);
        list.push_back({packed, entry.Attr, entry.OwnExtension});
        FindNextEntry(entry);
    }
    if (complete) BubbleSort(list);
    return list;
}

void ScanDocuments(std::string_view mask) {
    if (!CollectDocuments(mask)) ShowNoEntryDialog();
}

bool CollectDocuments(std::string_view mask) {
    std::vector<ListedName> list = ListDirectory(mask);
    if (list.empty()) {
        Catalogue.ListingFailed = true;
        return false;
    }
    for (const ListedName& listed : list) {
        // A folder is no document, however it is named (DOCS, Documents, NOTES.TXT).
        if ((listed.Attr & AttrDirectory) != 0) continue;
        // Only a file's own extension counts: a name without a dot has none, and the
        // extension of an alias may be cut from a longer one (LIST~123.TXT for
        // "liste.txt2").
        if (!listed.OwnExtension) continue;
        std::string_view text = listed.Name.View();
        std::size_t dot = text.find('.');
        if (dot == std::string_view::npos) continue;
        std::string_view extension = text.substr(dot + 1, 3);
        if (ExcludedNames.find(text) != std::string_view::npos) continue;
        if (!IsAccepted(extension)) continue;
        if (Catalogue.Count >= CatalogueSlots) continue;
        ++Catalogue.Count;
        CatalogueEntry& e = Catalogue.Entries[Catalogue.Count];
        std::size_t cut = extension.size() + 1;
        e.FileName = text.substr(0, text.size() > cut ? text.size() - cut : 0);
        e.Extension = ".";
        e.Extension.Append(extension);
        std::string title(e.FileName.View());
        title.resize(8, ' ');
        e.Title = title;
    }
    if (Catalogue.Count > 8) MenuSpacing = 1;
    if (Catalogue.Count > CatalogueShown) Catalogue.Count = CatalogueShown;
    if (Catalogue.Count == 0) {
        Catalogue.Count = 1;
        Catalogue.Entries[1].Title = "- keine -";
    }
    return true;
}
