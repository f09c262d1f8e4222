// Short strings of code page 437 text with a fixed capacity: an assignment keeps
// only the leading characters that fit, as every string variable of the program does.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t Capacity>
struct ShortString {
    static_assert(Capacity >= 1 && Capacity <= 255, "a short string holds at most 255 characters");

    std::uint8_t Length = 0;
    std::array<char, Capacity> Chars{};

    ShortString() = default;
    ShortString(std::string_view text) { Assign(text); }
    ShortString(const char* text) { Assign(text); }
    template <std::size_t Other>
    ShortString(const ShortString<Other>& other) { Assign(other.View()); }

    ShortString& operator=(std::string_view text) { Assign(text); return *this; }
    ShortString& operator=(const char* text) { Assign(text); return *this; }
    template <std::size_t Other>
    ShortString& operator=(const ShortString<Other>& other) { Assign(other.View()); return *this; }

    // Keeps the first Capacity characters of text.
    void Assign(std::string_view text) {
        Length = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
        std::memmove(Chars.data(), text.data(), Length);
    }

    // Appends text, cutting the result to the capacity.
    void Append(std::string_view text) {
        std::size_t room = Capacity - Length;
        std::size_t n = std::min(room, text.size());
        std::memmove(Chars.data() + Length, text.data(), n);
        Length = static_cast<std::uint8_t>(Length + n);
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }

    std::string_view View() const { return {Chars.data(), Length}; }
    operator std::string_view() const { return View(); }
    std::string Str() const { return std::string(View()); }
    std::size_t Size() const { return Length; }
    bool Empty() const { return Length == 0; }
    static constexpr std::size_t Max() { return Capacity; }

    // The character code (0 to 255) at 0-based position i.
    std::uint8_t Code(std::size_t i) const { return static_cast<std::uint8_t>(Chars[i]); }

    friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const ShortString& a, const ShortString& b) { return a.View() == b.View(); }
};

using String255 = ShortString<255>;
using String30 = ShortString<30>;
using String20 = ShortString<20>;
using String12 = ShortString<12>;
using String4 = ShortString<4>;
