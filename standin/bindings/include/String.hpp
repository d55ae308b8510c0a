// The engine's string, held as the engine's own record so that a
// godot_string* and a String* may stand for each other.
#pragma once

#include <cstddef>

#include "gdnative_api.h"

namespace godot {

class Variant;
class String;

// The engine's bytes of a string's text, freed with this record.
class CharString {
    friend class String;

    godot_char_string _char_string;

public:
    ~CharString();

    const char *get_data() const;
};

class String {
    godot_string _godot_string;

    friend class Godot;
    friend class Variant;

    // Takes over a string the engine handed out.
    explicit String(godot_string contents);

public:
    String();
    String(const char *utf8);
    String(const String &other);
    String &operator=(const String &other);
    ~String();

    // The text as UTF-8, encoded by the engine.
    CharString utf8() const;
};

} // namespace godot
