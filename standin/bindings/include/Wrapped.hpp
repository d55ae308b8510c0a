// Base of every wrapped object: the engine object it stands for and the
// type tag of the C++ class that wraps it.
#pragma once

#include <cstddef>

#include "gdnative_api.h"

namespace godot {

class _Wrapped {
public:
    godot_object *_owner;
    size_t _type_tag;
};

} // namespace godot
