// Which script class derives from which, by type tag, kept inside the library.
#pragma once

#include <cstddef>

namespace godot {

namespace _TagDB {

void register_type(size_t type_tag, size_t base_type_tag);

} // namespace _TagDB

} // namespace godot
