// The engine's value of any type, held as the engine's own record so that a
// godot_variant* argument may be read as a Variant*.
#pragma once

#include <cstdint>

#include "Array.hpp"
#include "String.hpp"
#include "gdnative_api.h"

namespace godot {

class Variant {
    godot_variant _godot_variant;

    friend class Array;

    // Takes over a value the engine handed out.
    explicit Variant(godot_variant contents);

public:
    Variant();
    Variant(const Variant &other);
    Variant(bool b);
    Variant(int64_t i);
    Variant(float r);
    Variant(double r);
    Variant(const String &s);
    Variant(const char *const utf8);
    Variant(const Array &a);
    Variant &operator=(const Variant &other);
    ~Variant();

    operator bool() const;
    operator int64_t() const;
    operator double() const;
    operator String() const;
    operator Array() const;
};

} // namespace godot
