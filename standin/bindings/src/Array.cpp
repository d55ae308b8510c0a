#include "Array.hpp"

#include "GodotGlobal.hpp"
#include "Variant.hpp"

namespace godot {

Array::Array(godot_array contents) : _godot_array(contents) {}

Array::Array()
{
    api->godot_array_new(&_godot_array);
}

Array::Array(const Array &other)
{
    api->godot_array_new_copy(&_godot_array, &other._godot_array);
}

Array &Array::operator=(const Array &other)
{
    // Copy first: other may be this array.
    godot_array copy;
    api->godot_array_new_copy(&copy, &other._godot_array);
    api->godot_array_destroy(&_godot_array);
    _godot_array = copy;
    return *this;
}

Array::~Array()
{
    api->godot_array_destroy(&_godot_array);
}

void Array::push_back(const Variant &value)
{
    api->godot_array_push_back(&_godot_array, &value._godot_variant);
}

Variant Array::pop_front()
{
    return Variant(api->godot_array_pop_front(&_godot_array));
}

int Array::size() const
{
    return static_cast<int>(api->godot_array_size(&_godot_array));
}

} // namespace godot
