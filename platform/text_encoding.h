// Conversion between the game's Shift-JIS text (code page 932) and UTF-8 at
// the boundaries with the system (window titles, file names, message boxes).
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Invalid input bytes become U+FFFD (UTF-8) or '?' (Shift-JIS); neither
// function fails.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);
// Strict form: false when some character has no Shift-JIS form.
bool Utf8ToSjisExact(std::string_view utf8, std::string& out);

// Lead bytes of double-byte characters: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsSjisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace plat
