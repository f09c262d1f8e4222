// Fuzz target: the pop-up menu on arbitrary item texts, positions, spacings, initial
// items, exit keys and key presses. The menu must end on the keys given (the script's
// end brings Esc), leave the screen as it found it, close its window and give results
// within their ranges.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "menu/menu.h"
#include "platform/headless/headless_console.h"
#include "windows/window_manager.h"

namespace {

// The keys a fuzzed byte stands for: the menu's own keys, a few others and characters.
int KeyOf(std::uint8_t b) {
    static constexpr int Keys[] = {KeyUp, KeyDown, KeyHome, KeyEnd, KeyPgUp, KeyPgDn, KeyF2, KeyInsert};
    if (b < 16) return Keys[b % 8];
    if (b < 24) return ExtendedKey(b * 7 % 256);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const int left = data[0] % 90, top = data[1] % 30;
    const std::uint8_t style = data[2], initial = data[3], spacing = data[4] % 4;
    std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
    // Items, exit keys and key presses, separated by NUL bytes.
    std::size_t cut = rest.find('\0');
    std::string_view items = rest.substr(0, std::min<std::size_t>(cut, 255));
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    cut = rest.find('\0');
    std::string_view exitKeys = rest.substr(0, std::min<std::size_t>(cut, 8));
    std::string_view keys = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);

    MenuItemTable table;
    SplitMenuItems(items, table);
    FUZZ_CHECK(table.Count <= MenuItemLimit);
    for (int i = 1; i <= table.Count; ++i) FUZZ_CHECK(table.Items[i].Size() <= table.Longest);

    UseHeadlessConsole();
    StartMainWindows();
    StartMenuWindows();
    for (int i = 0; i < ScreenBytes; ++i) TextConsole.VideoImage[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const ScreenImage before = TextConsole.VideoImage;
    for (std::size_t i = 0; i < keys.size() && i < 64; ++i) ScriptKeys({KeyOf(static_cast<std::uint8_t>(keys[i]))});
    std::uint8_t selected = 0, code = 0;
    MenuSelect(left, top, style, "Titel", items, initial, spacing, exitKeys, selected, code);

    FUZZ_CHECK(Headless.ExhaustedReads <= 1);
    FUZZ_CHECK(TextConsole.VideoImage == before);
    FUZZ_CHECK(MenuWindows.WindowCount == 0);
    FUZZ_CHECK(code <= 5);
    if (code == 4) FUZZ_CHECK(selected >= 1 && selected <= exitKeys.size());
    else if (code == 5) FUZZ_CHECK(selected == 0);
    else FUZZ_CHECK(selected >= 1 && selected <= std::max<int>(table.Count, 1));
    ShutDownWindowManager(MenuWindows);
    ShutDownWindowManager(MainWindows);
    return 0;
}
