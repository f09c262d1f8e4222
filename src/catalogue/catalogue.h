// The catalogue of documents offered in the menu, filled by the directory scan and
// the catalogue file; its records are program-wide state (state/program_state.h),
// since the viewer reads the chosen entry's title.
#pragma once

#include "state/program_state.h"

// Resets the catalogue and MenuSpacing to their start values (for a new run and for tests).
void ResetCatalogue();
