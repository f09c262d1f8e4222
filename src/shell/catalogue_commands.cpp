// --list and --update: the catalogue's own scan and rules, without the screen.
#include "shell/catalogue_commands.h"

#include <csignal>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "platform/text/locale_text.h"
#include "state/program_state.h"

namespace {

// The scan a start makes; false when the folder listed nothing at all.
bool Scan() {
    ResetShellState();
    ResetCatalogue();
    return CollectDocuments("*.*");
}

constexpr const char* Unlistable = "tolwen: the folder cannot be listed\n";

}  // namespace

int ListCatalogue(std::string& out, std::string& err) {
    if (!Scan()) {
        err += Unlistable;
        return 2;
    }
    const CatalogueResult result = WorkOutCatalogueFile(CatalogueRun::DryRun);
    if (result.DocumentError != 0) {
        err += "tolwen: cannot open '" + Cp437ToLocale(result.UnopenedDocument) + "' for its title\n";
        return 1;
    }
    const std::vector<CatalogueDocument>& documents = result.Documents;
    for (const CatalogueDocument& document : documents) {
        out += Cp437ToLocale(document.Key);
        out += '\t';
        out += Cp437ToLocale(document.Title);
        out += '\t';
        out += HostNameForLocale(document.HostName);
        // The menu offers one item for each entry.
        if (!document.InCatalogue) {
            out += '\t';
            out += NotInMenuMark;
        }
        out += '\n';
    }
    // In a folder without documents the file's lines name nothing to look at.
    if (!documents.empty()) {
        for (const UnboundLine& line : result.Unbound)
            err += "tolwen: " + std::string(CatalogueFileName) + ":" + std::to_string(line.Number) + ": " +
                   Cp437ToLocale(line.Why) + "\n";
    }
    if (!result.NotUpdated.empty()) {
        err += "tolwen: cannot read " + std::string(CatalogueFileName) + ": " + result.NotUpdated + "\n";
        return 1;
    }
    return 0;
}

int UpdateCatalogue(std::string& err) {
    // A file size limit gives a write error, as in a start, rather than ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!Scan()) {
        err += Unlistable;
        return 2;
    }
    const CatalogueResult result = WorkOutCatalogueFile(CatalogueRun::Start);
    if (result.DocumentError != 0) {
        // The document's DOS name in the locale's characters, never as raw bytes.
        err += NotUpdatedNotice("cannot open " + Cp437ToLocale(result.UnopenedDocument)) + "\n";
        return 1;
    }
    if (!result.NotUpdated.empty()) {
        err += NotUpdatedNotice(result.NotUpdated) + "\n";
        return 1;
    }
    return 0;
}
