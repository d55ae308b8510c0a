#include "TagDB.hpp"

#include <unordered_map>

namespace godot {

namespace _TagDB {

namespace {

// Type tag -> tag of its base; engine classes are not entered and end a chain.
std::unordered_map<size_t, size_t> &parent_of()
{
    static std::unordered_map<size_t, size_t> parents;
    return parents;
}

} // namespace

void register_type(size_t type_tag, size_t base_type_tag)
{
    if (type_tag == base_type_tag)
        return;
    parent_of()[type_tag] = base_type_tag;
}

} // namespace _TagDB

} // namespace godot
