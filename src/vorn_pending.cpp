// Script methods whose behaviour is not built yet: each does nothing and
// returns its type's empty value.
#include "vorn.hpp"

namespace godot {

Array Vorn::get_available_input_devices() { return Array(); }
Array Vorn::get_available_output_devices() { return Array(); }
int Vorn::init_devices(String, String) { return 1; }

} // namespace godot
