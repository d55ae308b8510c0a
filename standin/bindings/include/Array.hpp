// The engine's array. Like the engine's, copies refer to the same elements.
#pragma once

#include "gdnative_api.h"

namespace godot {

class Variant;

class Array {
    godot_array _godot_array;

    friend class Variant;

    // Takes over an array the engine handed out.
    explicit Array(godot_array contents);

public:
    Array();
    Array(const Array &other);
    Array &operator=(const Array &other);
    ~Array();

    void push_back(const Variant &value);
    Variant pop_front();
    int size() const;
};

} // namespace godot
