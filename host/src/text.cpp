/*
 * Converts between UTF-8, wide text and numbers with no error result: bad input yields a
 * replacement character, zero or the nearest limit. One wchar_t stands for one whole code point,
 * so surrogate pairs are neither made nor joined. Reals are parsed from the encode_utf8 form,
 * because strtod reads bytes.
 */
#include "text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace host {

namespace {

const wchar_t replacement = 0xFFFD;

bool is_continuation(unsigned char c)
{
    // The top two bits must be 10, which is the range 0x80 to 0xBF.
    return (c & 0xC0) == 0x80;
}

} // namespace

std::wstring decode_utf8(const char *utf8)
{
    std::wstring out;
    if (!utf8)
        return out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    while (*p) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++p;
            continue;
        }
        // more counts the bytes after the lead, and least is the smallest code point that needs
        // that length. For E2 82 AC, more is 2 and c goes 0x2, 0x82, 0x20AC.
        int more;
        char32_t c;
        char32_t least;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, c = lead & 0x07, least = 0x10000;
        } else {
            out += replacement;
            ++p;
            continue;
        }
        // A NUL is no continuation byte, so this never reads past the end.
        int i = 1;
        for (; i <= more && is_continuation(p[i]); ++i)
            c = (c << 6) | (p[i] & 0x3F);
        // least turns away overlong forms: C0 80 decodes to 0, below 0x80, so each of its two
        // bytes becomes a replacement.
        const bool valid = i > more && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            // Only the lead is taken: what follows is read again on its own.
            out += replacement;
            ++p;
            continue;
        }
        out += static_cast<wchar_t>(c);
        p += more + 1;
    }
    return out;
}

std::string encode_utf8(const std::wstring &text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        // Each range takes one byte more. 0xE9 needs two: 0xC0 | 3 is C3, and 0x80 | 0x29 is A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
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
    return out;
}

int64_t text_to_int(const std::wstring &text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // Gathered as a negative number so that INT64_MIN fits; too many digits
    // saturate.
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    int64_t n = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const int digit = text[i] - L'0';
        // Tests before multiplying, as signed overflow is undefined. At n = -922337203685477580
        // the digit 8 still fits and gives INT64_MIN, while 9 saturates. Once at lowest, n stays
        // there for the remaining digits.
        if (n < (lowest + digit) / 10) {
            n = lowest;
            continue;
        }
        n = n * 10 - digit;
    }
    if (negative)
        return n;
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    return n == lowest ? std::numeric_limits<int64_t>::max() : -n;
}

double text_to_real(const std::wstring &text)
{
    const std::string narrow = encode_utf8(text);
    char *end = nullptr;
    const double r = std::strtod(narrow.c_str(), &end);
    // end stays at the start when nothing was parsed. Text after a number is ignored: "2.5x" gives
    // 2.5.
    return end == narrow.c_str() ? 0.0 : r;
}

std::wstring real_to_text(double r)
{
    if (std::isnan(r))
        return L"nan";
    if (std::isinf(r))
        return r < 0 ? L"-inf" : L"inf";
    char buffer[64];
    // Fourteen digits hide binary rounding: 0.1 + 0.2 comes out as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.14g", r);
    std::wstring out;
    for (const char *p = buffer; *p; ++p)
        out += static_cast<wchar_t>(*p);
    return out;
}

} // namespace host
