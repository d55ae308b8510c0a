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

bool is_type_known(size_t type_tag)
{
    return parent_of().count(type_tag) != 0;
}

bool is_type_compatible(size_t ask_tag, size_t have_tag)
{
    if (have_tag == 0)
        return false;
    const auto &parents = parent_of();
    for (size_t tag = have_tag; tag != 0;) {
        if (tag == ask_tag)
            return true;
        auto it = parents.find(tag);
        if (it == parents.end())
            return false;
        tag = it->second;
    }
    return false;
}

} // namespace _TagDB

} // namespace godot
