// The catalogue of documents offered in the menu, filled by the directory scan and
// the catalogue file; its records are program-wide state (state/program_state.h),
// since the viewer reads the chosen entry's title. Beside it, every document of the
// folder, also those the menu does not offer, whose title lines the file keeps.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/short_string.h"
#include "state/program_state.h"

struct FolderDocument {
    std::string HostName;  // the file's own name
    String12 DosName;      // the name the directory search delivers
    int Entry = 0;         // its catalogue entry (1 to Count), 0 when the menu does not offer it
};

// The folder's documents, those of the catalogue's entries first, in entry order.
extern std::vector<FolderDocument> FolderDocuments;

// Resets the catalogue and MenuSpacing to their start values (for a new run and for tests).
void ResetCatalogue();
