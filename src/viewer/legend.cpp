// The legend row: the key-name field and the list of the viewer's keys.
#include "viewer/legend.h"

#include <algorithm>
#include <string>

#include "platform/console/console.h"

String12 KeyName = "          ";
bool BeepOn = true;

namespace {

struct LegendItem {
    std::string_view Text;
    int KeyLength;
};

// Items 3 to 11; items 1 and 2 (the arrow and the key-name field) are written first.
constexpr LegendItem FixedItems[] = {
    {"\x18\xC4", 1},
    {"\x19\xC4Zeilen ", 1},
    {"Home\xC4", 4},
    {"End\xC4", 3},
    {"PgUp\xC4", 4},
    {"PgDn\xC4Seiten ", 4},
    {"F\xC4Such ", 1},
    {"P\xC4Print ", 1},
    {"ESC\xC4" "Ende", 3},
};

}  // namespace

void WriteLegendItem(std::string_view text, int keyLength) {
    std::size_t key = std::min<std::size_t>(static_cast<std::size_t>(keyLength), text.size());
    SetBackColour(7);
    SetTextColour(0);
    WriteText(text.substr(0, key));
    RestoreStartAttribute();
    SetHighIntensity();
    WriteText(text.substr(key));
    RestoreStartAttribute();
}

void DrawLegend() {
    MoveCursor(1, 1);
    WriteLegendItem(" ==>", 0);
    std::string field = KeyName.Str() + " ";
    WriteLegendItem(field, 10);
    for (const LegendItem& item : FixedItems) WriteLegendItem(item.Text, item.KeyLength);
}

void ResetViewerSettings() {
    KeyName = "          ";
    BeepOn = true;
    SearchMode = false;
    SearchTerm = "";
    LastSearchTerm = "";
    SearchAgainMode = false;
}
