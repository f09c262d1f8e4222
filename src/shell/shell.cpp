// Start-up order, the menu loop and the shut-down.
#include "shell/shell.h"

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "guard/break_guard.h"
#include "menu/menu.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/text_stream.h"
#include "shell/main_screen.h"
#include "windows/program_state.h"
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
    do {
        MenuSelect(26, 7, 0x33, "", MenuItemList.View(), SelectedIndex, MenuSpacing, "", SelectedIndex,
                   MenuExitCode);
        // Bars inside titles can give the menu more items than the catalogue has
        // entries; an item with no entry behind it opens nothing.
        if (MenuExitCode == 3 && SelectedIndex <= CatalogueSlots) {
            const CatalogueEntry& entry = Catalogue.Entries[SelectedIndex];
            std::string name(entry.FileName.View());
            name += entry.Extension.View();
            ViewDocument(name, false, 4, 6, 77, 22);
        }
    } while (MenuExitCode != 5);
}

void RunShell() {
    std::uint8_t savedAttribute = TextConsole.CurrentAttribute;
    ShowTitle();
    ScanDocuments("*.*");
    MergeCatalogueFile();
    FillBackground('-');
    OpenMainScreen();
    BuildMenuItemList();
    MenuLoop();
    PlayClosingSequence();
    TextConsole.CurrentAttribute = savedAttribute;
    ClearWindow();
    RestoreCursor(MainWindows);
    EndProgram(0);
}
