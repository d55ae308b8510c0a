// The engine's text rules: UTF-8 in and out, and numbers to and from text.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Each byte that starts no valid sequence becomes U+FFFD; stops at NUL.
std::wstring decode_utf8(const char *utf8);
// Code points that are surrogates or past U+10FFFF become U+FFFD.
std::string encode_utf8(const std::wstring &text);

// Optional sign, then digits up to the first non-digit; none gives 0.
int64_t text_to_int(const std::wstring &text);
// strtod on the text; nothing parsed gives 0.
double text_to_real(const std::wstring &text);
// Up to 14 significant digits, no trailing zeros: 1.0 is "1", 2.5 is "2.5".
std::wstring real_to_text(double r);

} // namespace host
