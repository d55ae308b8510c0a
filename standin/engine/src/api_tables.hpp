// The API tables the host hands to a library at godot_gdnative_init.
#pragma once

#include "gdnative_api.h"

namespace host {

// Core 1.0; its next leads to core 1.2, its extensions hold NativeScript 1.0
// whose next leads to NativeScript 1.1.
const godot_gdnative_core_api_struct *core_api_table();

} // namespace host
