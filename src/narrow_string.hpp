// Script text into the bytes that Pd and RtAudio take.
#pragma once

#include <string>

#include <String.hpp>

namespace godot {

// UTF-8 of the string's text up to its first NUL; ASCII stays byte for byte.
std::string to_narrow_string(const String &s);

} // namespace godot
