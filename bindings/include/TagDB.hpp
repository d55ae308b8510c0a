// Which script class derives from which, by type tag, kept inside the library.
#pragma once

#include <cstddef>

namespace godot {

namespace _TagDB {

void register_type(size_t type_tag, size_t base_type_tag);
bool is_type_known(size_t type_tag);
// True when have_tag is ask_tag or derives from it.
bool is_type_compatible(size_t ask_tag, size_t have_tag);

} // namespace _TagDB

} // namespace godot
