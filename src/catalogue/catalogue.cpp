// The program-wide catalogue of documents.
#include "catalogue/catalogue.h"

#include "shell/shell_state.h"

CatalogueState Catalogue;

void ResetCatalogue() {
    Catalogue = CatalogueState{};
    MenuSpacing = 2;
}
