// The program-wide catalogue of documents.
#include "catalogue/catalogue.h"

#include "state/program_state.h"

std::vector<FolderDocument> FolderDocuments;

void ResetCatalogue() {
    Catalogue = CatalogueState{};
    FolderDocuments.clear();
    MenuSpacing = 2;
}
