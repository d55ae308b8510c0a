#include "String.hpp"

#include "GodotGlobal.hpp"

namespace godot {

CharString::~CharString()
{
    api->godot_char_string_destroy(&_char_string);
}

const char *CharString::get_data() const
{
    return api->godot_char_string_get_data(&_char_string);
}

String::String(godot_string contents) : _godot_string(contents) {}

String::String()
{
    api->godot_string_new(&_godot_string);
}

String::String(const char *utf8)
{
    _godot_string = api->godot_string_chars_to_utf8(utf8 ? utf8 : "");
}

String::String(const String &other)
{
    api->godot_string_new_copy(&_godot_string, &other._godot_string);
}

String &String::operator=(const String &other)
{
    // Copy first: other may be this string.
    godot_string copy;
    api->godot_string_new_copy(&copy, &other._godot_string);
    api->godot_string_destroy(&_godot_string);
    _godot_string = copy;
    return *this;
}

String::~String()
{
    api->godot_string_destroy(&_godot_string);
}

CharString String::utf8() const
{
    CharString out;
    out._char_string = api->godot_string_utf8(&_godot_string);
    return out;
}

} // namespace godot
