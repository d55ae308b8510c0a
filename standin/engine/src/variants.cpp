// The engine's variants and its conversions between their types.
#include <cmath>
#include <limits>

#include "core_functions.hpp"
#include "storage.hpp"
#include "text.hpp"

namespace host {
namespace core {

namespace {

// Zeroes the payload so that a value which sets no member, such as nil, never stores indeterminate
// bits.
VariantData of_type(godot_variant_type type)
{
    VariantData d;
    d.type = type;
    d.i = 0;
    return d;
}

// Gives the display text of a value. Arrays recurse into their elements, and strings inside them
// get no quotes: an array of 1, the string a and nil reads [1, a, Null].
std::wstring text_of(const VariantData &d)
{
    switch (d.type) {
    case GODOT_VARIANT_TYPE_NIL:
        return L"Null";
    case GODOT_VARIANT_TYPE_BOOL:
        return d.b ? L"True" : L"False";
    case GODOT_VARIANT_TYPE_INT:
        return std::to_wstring(d.i);
    case GODOT_VARIANT_TYPE_REAL:
        return real_to_text(d.r);
    case GODOT_VARIANT_TYPE_STRING:
        return d.s->text;
    case GODOT_VARIANT_TYPE_ARRAY: {
        std::wstring out = L"[";
        for (size_t i = 0; i < d.a->items.size(); ++i) {
            if (i)
                out += L", ";
            out += text_of(load(&d.a->items[i]));
        }
        return out + L"]";
    }
    }
    return std::wstring();
}

} // namespace

// Like the other variant_new functions, this writes dest without releasing what it held, so dest
// must be raw memory or a value that owns no block.
void variant_new_nil(godot_variant *dest)
{
    store(dest, of_type(GODOT_VARIANT_TYPE_NIL));
}

// Copies the payload bits and, for strings and arrays, adds a reference, so the copy shares the
// block. A change to a shared array is therefore seen through every copy. Relaxed order is enough
// because src already keeps the block alive.
void variant_new_copy(godot_variant *dest, const godot_variant *src)
{
    const VariantData d = load(src);
    if (d.type == GODOT_VARIANT_TYPE_STRING)
        d.s->refs.fetch_add(1, std::memory_order_relaxed);
    else if (d.type == GODOT_VARIANT_TYPE_ARRAY)
        d.a->refs.fetch_add(1, std::memory_order_relaxed);
    store(dest, d);
}

void variant_new_bool(godot_variant *dest, godot_bool b)
{
    VariantData d = of_type(GODOT_VARIANT_TYPE_BOOL);
    d.b = b != GODOT_FALSE;
    store(dest, d);
}

void variant_new_int(godot_variant *dest, int64_t i)
{
    VariantData d = of_type(GODOT_VARIANT_TYPE_INT);
    d.i = i;
    store(dest, d);
}

void variant_new_real(godot_variant *dest, double r)
{
    VariantData d = of_type(GODOT_VARIANT_TYPE_REAL);
    d.r = r;
    store(dest, d);
}

void variant_new_string(godot_variant *dest, const godot_string *s)
{
    godot_string copy;
    string_new_copy(&copy, s);
    VariantData d = of_type(GODOT_VARIANT_TYPE_STRING);
    // The reference taken by string_new_copy passes to the variant, so the local copy is not
    // destroyed.
    d.s = load(&copy);
    store(dest, d);
}

void variant_new_array(godot_variant *dest, const godot_array *a)
{
    godot_array copy;
    array_new_copy(&copy, a);
    VariantData d = of_type(GODOT_VARIANT_TYPE_ARRAY);
    // As with strings, the variant keeps the reference that the local handle took; the elements
    // themselves are not copied.
    d.a = load(&copy);
    store(dest, d);
}

godot_variant_type variant_get_type(const godot_variant *self)
{
    return load(self).type;
}

// Numbers are true when nonzero, strings and arrays when not empty. The text is not parsed, so the
// strings "0" and "False" are both true.
godot_bool variant_as_bool(const godot_variant *self)
{
    const VariantData d = load(self);
    bool b = false;
    switch (d.type) {
    case GODOT_VARIANT_TYPE_NIL:
        break;
    case GODOT_VARIANT_TYPE_BOOL:
        b = d.b;
        break;
    case GODOT_VARIANT_TYPE_INT:
        b = d.i != 0;
        break;
    case GODOT_VARIANT_TYPE_REAL:
        // NaN compares unequal to zero and so counts as true; negative zero is false.
        b = d.r != 0.0;
        break;
    case GODOT_VARIANT_TYPE_STRING:
        b = !d.s->text.empty();
        break;
    case GODOT_VARIANT_TYPE_ARRAY:
        b = !d.a->items.empty();
        break;
    }
    return b ? GODOT_TRUE : GODOT_FALSE;
}

int64_t variant_as_int(const godot_variant *self)
{
    const VariantData d = load(self);
    switch (d.type) {
    case GODOT_VARIANT_TYPE_BOOL:
        return d.b ? 1 : 0;
    case GODOT_VARIANT_TYPE_INT:
        return d.i;
    case GODOT_VARIANT_TYPE_REAL:
        // Casting NaN or an out-of-range real is undefined in C++; the host
        // gives 0 for NaN and saturates the rest.
        if (std::isnan(d.r))
            return 0;
        // 2^63 is exact as a double, while INT64_MAX is not and would round up to it, hence >=
        // here. The lower bound uses a strict < because -2^63 itself fits.
        if (d.r >= 0x1p63)
            return std::numeric_limits<int64_t>::max();
        if (d.r < -0x1p63)
            return std::numeric_limits<int64_t>::min();
        // Drops the fraction toward zero: -2.7 gives -2.
        return static_cast<int64_t>(d.r);
    case GODOT_VARIANT_TYPE_STRING:
        return text_to_int(d.s->text);
    case GODOT_VARIANT_TYPE_NIL:
    case GODOT_VARIANT_TYPE_ARRAY:
        break;
    }
    return 0;
}

double variant_as_real(const godot_variant *self)
{
    const VariantData d = load(self);
    switch (d.type) {
    case GODOT_VARIANT_TYPE_BOOL:
        return d.b ? 1.0 : 0.0;
    case GODOT_VARIANT_TYPE_INT:
        // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(d.i);
    case GODOT_VARIANT_TYPE_REAL:
        return d.r;
    case GODOT_VARIANT_TYPE_STRING:
        return text_to_real(d.s->text);
    case GODOT_VARIANT_TYPE_NIL:
    case GODOT_VARIANT_TYPE_ARRAY:
        break;
    }
    return 0.0;
}

// The result holds its own reference, which the caller must release with string_destroy. A string
// shares its block; other types get a new block with their display text.
godot_string variant_as_string(const godot_variant *self)
{
    const VariantData d = load(self);
    if (d.type == GODOT_VARIANT_TYPE_STRING) {
        godot_string s;
        // This handle only borrows the variant's pointer and has no reference of its own, so it
        // must not be destroyed.
        store(&s, d.s);
        godot_string copy;
        string_new_copy(&copy, &s);
        return copy;
    }
    return string_from(text_of(d));
}

// The caller must release the result with array_destroy. An array comes back sharing its block, so
// changes made through the result reach the variant too; other types give a new empty array.
godot_array variant_as_array(const godot_variant *self)
{
    const VariantData d = load(self);
    godot_array a;
    if (d.type == GODOT_VARIANT_TYPE_ARRAY) {
        godot_array shared;
        store(&shared, d.a);
        array_new_copy(&a, &shared);
    } else {
        array_new(&a);
    }
    return a;
}

// Wraps the payload pointer in a temporary handle and lets the string or array destructor give up
// the variant's reference; the block goes only with its last holder.
void variant_destroy(godot_variant *self)
{
    const VariantData d = load(self);
    if (d.type == GODOT_VARIANT_TYPE_STRING) {
        godot_string s;
        store(&s, d.s);
        string_destroy(&s);
    } else if (d.type == GODOT_VARIANT_TYPE_ARRAY) {
        godot_array a;
        store(&a, d.a);
        array_destroy(&a);
    }
    // Clears the released pointer, so destroying the same variant again finds nil and releases
    // nothing.
    variant_new_nil(self);
}

} // namespace core
} // namespace host
