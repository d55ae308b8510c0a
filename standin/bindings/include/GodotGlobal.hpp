// The engine's API tables as the library received them, and the library-wide
// entry points into the bindings.
#pragma once

#include "String.hpp"
#include "TagDB.hpp"
#include "gdnative_api.h"

namespace godot {

extern const godot_gdnative_core_api_struct *api;
extern const godot_gdnative_core_1_2_api_struct *core_1_2_api;
extern const godot_gdnative_ext_nativescript_api_struct *nativescript_api;
extern const godot_gdnative_ext_nativescript_1_1_api_struct *nativescript_1_1_api;

struct _RegisterState {
    static void *nativescript_handle;
};

class Godot {
public:
    static void print(const String &message);

    static void gdnative_init(godot_gdnative_init_options *options);
    static void gdnative_terminate(godot_gdnative_terminate_options *options);
    static void nativescript_init(void *handle);
};

} // namespace godot
