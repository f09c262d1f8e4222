// The program-wide catalogue of documents.
#include "catalogue/catalogue.h"

#include "state/program_state.h"

void ResetCatalogue() {
    Catalogue = CatalogueState{};
    MenuSpacing = 2;
}
