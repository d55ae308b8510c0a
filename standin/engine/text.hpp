// The engine's text rules: UTF-8 in and out, and numbers to and from text.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// As the engine decodes: one- to six-byte forms, surrogates and values past
// U+10FFFF included, a leading byte-order mark skipped; text that is not
// UTF-8 gives an empty string (the engine also prints "Unicode error").
// Stops at NUL.
std::wstring decode_utf8(const char *utf8);
// As the engine encodes: every code point below 2^31 in one to six bytes,
// surrogates and values past U+10FFFF included; larger values are dropped.
std::string encode_utf8(const std::wstring &text);

// Optional sign, then digits up to the first non-digit; none gives 0.
int64_t text_to_int(const std::wstring &text);
// strtod on the text; nothing parsed gives 0.
double text_to_real(const std::wstring &text);
// Up to 14 significant digits, no trailing zeros: 1.0 is "1", 2.5 is "2.5".
std::wstring real_to_text(double r);

} // namespace host
