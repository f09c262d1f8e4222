// The program-wide state and its start values.
#include "state/program_state.h"

CatalogueState Catalogue;
String255 MenuItemList;
String255 MenuTitle = "Infos";
std::uint8_t SelectedIndex = 1;
std::uint8_t MenuSpacing = 2;
std::uint8_t MenuExitCode = 0;

void ResetShellState() {
    MenuItemList = "";
    MenuTitle = "Infos";
    SelectedIndex = 1;
    MenuSpacing = 2;
    MenuExitCode = 0;
}
