#include "narrow_string.hpp"

namespace godot {

std::string to_narrow_string(const String &s)
{
    // The engine's own encoder; its bytes live only as long as the record.
    const CharString utf8 = s.utf8();
    const char *bytes = utf8.get_data();
    return bytes ? std::string(bytes) : std::string();
}

} // namespace godot
