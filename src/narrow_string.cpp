/*
 * Turns the engine's wide text into UTF-8, one code point at a time. The loop in to_narrow_string
 * produces each code point, joining UTF-16 pairs where wchar_t is two bytes, and append_utf8
 * encodes it as one to four bytes.
 */
#include "narrow_string.hpp"

#include <cwchar>

namespace godot {

namespace {

void append_utf8(std::string &out, char32_t c)
{
    // Surrogates and values past the Unicode range have no UTF-8 form, so they become U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives C3 A9: the top bits go in the lead byte, the low six in the next.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string to_narrow_string(const String &s)
{
    // The text is valid only while s lives: copy it out at once.
    const wchar_t *text = s.unicode_str();
    std::string out;
    if (!text)
        return out;
    for (const wchar_t *p = text; *p; ++p) {
        char32_t c = static_cast<char32_t>(*p);
        if (sizeof(wchar_t) == 2) {
            // UTF-16 on Windows: join surrogate pairs; a lone half becomes U+FFFD.
            char16_t unit = static_cast<char16_t>(*p);
            c = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF && p[1]) {
                char16_t next = static_cast<char16_t>(p[1]);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                    c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00);
                    ++p;
                }
            }
        }
        append_utf8(out, c);
    }
    return out;
}

} // namespace godot
