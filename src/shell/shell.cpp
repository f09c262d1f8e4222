// Start-up order, the menu loop and the shut-down.
#include "shell/shell.h"

#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "guard/break_guard.h"
#include "menu/menu.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
#include "platform/files/raw_lines.h"
#include "platform/text/utf8.h"
#include "platform/runtime/runtime.h"
#include "platform/files/text_stream.h"
#include "shell/main_screen.h"
#include "state/program_state.h"
#include "shell/title_screen.h"
#include "viewer/view_document.h"
#include "windows/window_manager.h"

void StartModules(const ConsoleBackend* backend) {
    StartConsole(backend);
    StartMainWindows();
    StartMenuWindows();
    StartPrinterOut();
    StartBreakGuard();
}

void MenuLoop() {
    // One item for each entry, whatever its title holds: a "|" in a title is shown as it is.
    MenuItemTable items;
    BuildMenuItems(items);
    do {
        MenuSelectTable(26, 7, 0x33, "", items, SelectedIndex, MenuSpacing, "", SelectedIndex, MenuExitCode);
        if (MenuExitCode == 3 && SelectedIndex <= CatalogueSlots) {
            const CatalogueEntry& entry = Catalogue.Entries[SelectedIndex];
            std::string name(entry.FileName.View());
            name += entry.Extension.View();
            ViewDocument(name, false, 4, 6, 77, 22);
        }
    } while (MenuExitCode != 5);
}

namespace {

// The number of items the menu offers: one for each entry.
int OfferedItems() { return Catalogue.Count; }

// The DOS name under which the directory delivers a host name; the host name itself
// when it is not listed.
std::string DosNameOf(std::string_view hostName) {
    if (Listing listing = CurrentListing())
        for (const FoundEntry& entry : *listing)
            if (entry.HostName == hostName) return entry.Name.Str();
    return std::string(hostName);
}

}  // namespace

void ShowStartFile(std::string_view hostName) {
    const std::string dosName = DosNameOf(hostName);
    const int offered = OfferedItems();
    for (int k = 1; k <= Catalogue.Count && k <= offered; ++k) {
        const CatalogueEntry& entry = Catalogue.Entries[k];
        if (entry.FileName.Str() + entry.Extension.Str() != dosName) continue;
        SelectedIndex = static_cast<std::uint8_t>(k);
        ViewDocument(dosName, false, 4, 6, 77, 22);
        return;
    }
    // The name as the screen shows it: UTF-8 decoded, stand-ins included.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(hostName.data());
    ViewOtherDocument(dosName, DecodeRawLine(hostName, IsUtf8Text(bytes, hostName.size())));
}

void RunShell(std::string_view startFile) {
    std::uint8_t savedAttribute = TextConsole.CurrentAttribute;
    if (startFile.empty()) ShowTitle();
    else PrepareScreen();
    ScanDocuments("*.*");
    MergeCatalogueFile();
    FillBackground('-');
    OpenMainScreen();
    BuildMenuItemList();
    if (!startFile.empty()) ShowStartFile(startFile);
    MenuLoop();
    PlayClosingSequence();
    TextConsole.CurrentAttribute = savedAttribute;
    ClearWindow();
    RestoreCursor(MainWindows);
    EndProgram(0);
}
