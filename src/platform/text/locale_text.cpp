// Code page 437 text and host names in the locale's encoding, through iconv and the C
// library's multibyte functions.
#include "platform/text/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace {

bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// UTF-8 text in the locale's character set; a character it cannot convert, even by
// transliteration, becomes "?".
std::string Utf8ToLocale(const std::string& utf8) {
    const std::string target = std::string(nl_langinfo(CODESET)) + "//TRANSLIT";
    iconv_t cd = iconv_open(target.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: ASCII stays, anything else is "?".
        std::string ascii;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
        for (std::size_t i = 0; i < utf8.size();) {
            char32_t ch = 0;
            const int length = DecodeUtf8(bytes + i, utf8.size() - i, ch);
            ascii += length == 1 ? static_cast<char>(ch) : '?';
            i += length > 0 ? static_cast<std::size_t>(length) : 1;
        }
        return ascii;
    }
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t done = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // A character without a form in the locale's set (or a broken one): "?" and on.
        out += '?';
        char32_t ch = 0;
        const int length = DecodeUtf8(reinterpret_cast<const std::uint8_t*>(in), inLeft, ch);
        const std::size_t skip = length > 0 ? static_cast<std::size_t>(length) : 1;
        in += skip;
        inLeft -= skip;
    }
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &oLeft);  // a stateful set's return to its start
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Cp437ToLocale(std::string_view text) {
    std::string utf8 = Cp437ToUtf8(text);
    if (LocaleIsUtf8()) return utf8;
    return Utf8ToLocale(utf8);
}

std::string HostNameForLocale(std::string_view name) {
    std::string shown;
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < name.size()) {
        const unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte == '\\') {
            shown += "\\\\";
            ++i;
            continue;
        }
        wchar_t wide = 0;
        const std::size_t length = std::mbrtowc(&wide, name.data() + i, name.size() - i, &state);
        if (length != 0 && length <= name.size() - i && std::iswprint(static_cast<wint_t>(wide))) {
            shown.append(name.substr(i, length));
            i += length;
            continue;
        }
        state = std::mbstate_t{};
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
        ++i;
    }
    return shown;
}
