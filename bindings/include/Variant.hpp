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
    enum Type {
        NIL,

        BOOL,
        INT,
        REAL,
        STRING,

        VECTOR2,
        RECT2,
        VECTOR3,
        TRANSFORM2D,
        PLANE,
        QUAT,
        RECT3,
        BASIS,
        TRANSFORM,

        COLOR,
        NODE_PATH,
        _RID,
        OBJECT,
        DICTIONARY,
        ARRAY, // 19
    };

    Variant();
    Variant(const Variant &other);
    Variant(bool b);
    Variant(signed int i);
    Variant(unsigned int i);
    Variant(int64_t i);
    Variant(uint64_t i);
    Variant(float r);
    Variant(double r);
    Variant(const String &s);
    Variant(const char *const utf8);
    Variant(const wchar_t *s);
    Variant(const Array &a);
    Variant &operator=(const Variant &other);
    ~Variant();

    operator bool() const;
    operator signed int() const;
    operator unsigned int() const;
    operator int64_t() const;
    operator uint64_t() const;
    operator float() const;
    operator double() const;
    operator String() const;
    operator Array() const;

    Type get_type() const;
};

} // namespace godot
