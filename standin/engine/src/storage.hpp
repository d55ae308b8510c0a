// How the host's engine keeps values inside the opaque records. Strings and
// arrays are shared, reference-counted blocks. The records have byte
// alignment, so their contents are copied in and out, never cast to.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gdnative_api.h"

namespace host {

// Never changed once made, so copies of a string may share it.
struct StringData {
    std::atomic<long> refs{1};
    std::wstring text;
};

// Shared by every copy, as the engine's arrays are.
struct ArrayData {
    std::atomic<long> refs{1};
    std::vector<godot_variant> items;
};

struct VariantData {
    godot_variant_type type;
    union {
        bool b;
        int64_t i;
        double r;
        StringData *s;
        ArrayData *a;
    };
};

// The bytes of a string's text, owned by the record that holds them.
struct CharStringData {
    std::string bytes;
};

static_assert(sizeof(VariantData) <= sizeof(godot_variant), "variant payload must fit the record");
static_assert(sizeof(StringData *) <= sizeof(godot_string), "string pointer must fit the record");
static_assert(sizeof(ArrayData *) <= sizeof(godot_array), "array pointer must fit the record");

inline VariantData load(const godot_variant *v)
{
    VariantData d;
    std::memcpy(&d, v, sizeof d);
    return d;
}

inline void store(godot_variant *v, const VariantData &d)
{
    std::memset(v, 0, sizeof *v);
    std::memcpy(v, &d, sizeof d);
}

inline StringData *load(const godot_string *s)
{
    StringData *d;
    std::memcpy(&d, s, sizeof d);
    return d;
}

inline void store(godot_string *s, StringData *d)
{
    std::memcpy(s, &d, sizeof d);
}

inline CharStringData *load(const godot_char_string *cs)
{
    CharStringData *d;
    std::memcpy(&d, cs, sizeof d);
    return d;
}

inline void store(godot_char_string *cs, CharStringData *d)
{
    std::memcpy(cs, &d, sizeof d);
}

inline ArrayData *load(const godot_array *a)
{
    ArrayData *d;
    std::memcpy(&d, a, sizeof d);
    return d;
}

inline void store(godot_array *a, ArrayData *d)
{
    std::memcpy(a, &d, sizeof d);
}

} // namespace host
