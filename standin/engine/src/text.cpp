/*
 * Converts between UTF-8 bytes and wide strings, and between numbers and text. Decoding and
 * encoding work one code point at a time with no state kept between calls; the real-number parser
 * goes through encode_utf8 because strtod needs narrow text. Bad input raises no error: it gives
 * an empty string, zero or a saturated number.
 */
#include "text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace host {

namespace {

bool is_continuation(unsigned char c)
{
    // Continuation bytes have the form 10xxxxxx.
    return (c & 0xC0) == 0x80;
}

} // namespace

std::wstring decode_utf8(const char *utf8)
{
    std::wstring out;
    if (!utf8)
        return out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    // A byte-order mark is skipped.
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    // One pass per code point. A malformed sequence discards everything decoded so far, not just
    // the bad bytes.
    while (*p) {
        const unsigned char lead = *p;
        int len;
        if (lead < 0x80)
            len = 1;
        else if ((lead & 0xE0) == 0xC0)
            len = 2;
        else if ((lead & 0xF0) == 0xE0)
            len = 3;
        else if ((lead & 0xF8) == 0xF0)
            len = 4;
        else if ((lead & 0xFC) == 0xF8)
            len = 5;
        else if ((lead & 0xFE) == 0xFC)
            len = 6;
        else
            return std::wstring();
        // Two-byte forms of ASCII are refused.
        if (len == 2 && (lead & 0x1E) == 0)
            return std::wstring();
        // Keeps the lead byte's payload bits, and each continuation byte then adds six. For E2 82
        // AC the mask is 0x0F, so c goes 0x2, 0x82, 0x20AC.
        uint32_t c = len == 1 ? lead : (0xFFu >> (len + 1)) & lead;
        for (int i = 1; i < len; ++i) {
            // A NUL is no continuation byte, so this never reads past the end.
            if (!is_continuation(p[i]))
                return std::wstring();
            // The engine's own test for longer overlong forms, as it stands.
            if (c == 0 && i == 2 && ((p[i] & 0x7F) >> (7 - len)) == 0)
                return std::wstring();
            c = (c << 6) | (p[i] & 0x3Fu);
        }
        out += static_cast<wchar_t>(c);
        p += len;
    }
    return out;
}

std::string encode_utf8(const std::wstring &text)
{
    std::string out;
    // Only a lower guess: characters past ASCII need more bytes and make the string grow.
    out.reserve(text.size());
    for (wchar_t w : text) {
        const uint32_t c = static_cast<uint32_t>(w);
        int more;
        unsigned char lead;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        } else if (c < 0x800) {
            more = 1, lead = 0xC0;
        } else if (c < 0x10000) {
            more = 2, lead = 0xE0;
        } else if (c < 0x200000) {
            more = 3, lead = 0xF0;
        } else if (c < 0x4000000) {
            more = 4, lead = 0xF8;
        } else if (c < 0x80000000u) {
            more = 5, lead = 0xFC;
        } else {
            continue;
        }
        // The lead byte takes the bits above the continuation groups. 0x20AC has more = 2, so the
        // lead is E0 | 2 = E2, followed by 82 and AC.
        out += static_cast<char>(lead | (c >> (6 * more)));
        for (int i = more - 1; i >= 0; --i)
            out += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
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
        // Tests before multiplying, as signed overflow is undefined. Division truncates toward
        // zero, so for digit 8 the limit is -922337203685477580, which still fits, while digit 9
        // saturates from there. Once n is the lowest value, further digits leave it there.
        if (n < (lowest + digit) / 10) {
            n = lowest;
            continue;
        }
        n = n * 10 - digit;
    }
    if (negative)
        return n;
    // The lowest value has no positive counterpart, so negating it would overflow;
    // 9223372036854775808 gives INT64_MAX.
    return n == lowest ? std::numeric_limits<int64_t>::max() : -n;
}

double text_to_real(const std::wstring &text)
{
    const std::string narrow = encode_utf8(text);
    char *end = nullptr;
    const double r = std::strtod(narrow.c_str(), &end);
    // strtod leaves end at the start when it parsed nothing; trailing text after a number is
    // ignored, so "2.5x" gives 2.5.
    return end == narrow.c_str() ? 0.0 : r;
}

std::wstring real_to_text(double r)
{
    // NaN and infinities are spelled here because printf's text for them varies, for instance in
    // the sign of a NaN.
    if (std::isnan(r))
        return L"nan";
    if (std::isinf(r))
        return r < 0 ? L"-inf" : L"inf";
    char buffer[64];
    // Rounding to 14 digits hides binary noise: 0.1 + 0.2 prints as 0.3. The longest results take
    // just over 20 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%.14g", r);
    std::wstring out;
    for (const char *p = buffer; *p; ++p)
        out += static_cast<wchar_t>(*p);
    return out;
}

} // namespace host
