#include "Variant.hpp"

#include "GodotGlobal.hpp"

namespace godot {

static_assert(sizeof(Variant) == sizeof(godot_variant), "a Variant must be readable as a godot_variant");
static_assert(sizeof(String) == sizeof(godot_string), "a String must be readable as a godot_string");
static_assert(sizeof(Array) == sizeof(godot_array), "an Array must be readable as a godot_array");

Variant::Variant(godot_variant contents) : _godot_variant(contents) {}

Variant::Variant()
{
    api->godot_variant_new_nil(&_godot_variant);
}

Variant::Variant(const Variant &other)
{
    api->godot_variant_new_copy(&_godot_variant, &other._godot_variant);
}

Variant::Variant(bool b)
{
    api->godot_variant_new_bool(&_godot_variant, b ? GODOT_TRUE : GODOT_FALSE);
}

Variant::Variant(int64_t i)
{
    api->godot_variant_new_int(&_godot_variant, i);
}

Variant::Variant(float r)
{
    api->godot_variant_new_real(&_godot_variant, r);
}

Variant::Variant(double r)
{
    api->godot_variant_new_real(&_godot_variant, r);
}

Variant::Variant(const String &s)
{
    api->godot_variant_new_string(&_godot_variant, &s._godot_string);
}

Variant::Variant(const char *const utf8) : Variant(String(utf8)) {}

Variant::Variant(const Array &a)
{
    api->godot_variant_new_array(&_godot_variant, &a._godot_array);
}

Variant &Variant::operator=(const Variant &other)
{
    // Copy first: other may be this variant.
    godot_variant copy;
    api->godot_variant_new_copy(&copy, &other._godot_variant);
    api->godot_variant_destroy(&_godot_variant);
    _godot_variant = copy;
    return *this;
}

Variant::~Variant()
{
    api->godot_variant_destroy(&_godot_variant);
}

Variant::operator bool() const
{
    return api->godot_variant_as_bool(&_godot_variant) != GODOT_FALSE;
}

Variant::operator int64_t() const
{
    return api->godot_variant_as_int(&_godot_variant);
}

Variant::operator double() const
{
    return api->godot_variant_as_real(&_godot_variant);
}

Variant::operator String() const
{
    return String(api->godot_variant_as_string(&_godot_variant));
}

Variant::operator Array() const
{
    return Array(api->godot_variant_as_array(&_godot_variant));
}

} // namespace godot
