// The library's entry points, the only symbols it exports.
#include <Godot.hpp>

#include "vorn.hpp"

// C linkage keeps the names unmangled, so the engine can look them up.
#define VORN_EXPORT extern "C" __attribute__((visibility("default")))

VORN_EXPORT void godot_gdnative_init(godot_gdnative_init_options *options)
{
    godot::Godot::gdnative_init(options);
}

VORN_EXPORT void godot_gdnative_terminate(godot_gdnative_terminate_options *options)
{
    godot::Godot::gdnative_terminate(options);
}

VORN_EXPORT void godot_nativescript_init(void *handle)
{
    godot::Godot::nativescript_init(handle);
    // Must follow nativescript_init, which stores the handle that method registration passes to
    // the engine.
    godot::register_class<godot::Vorn>();
}
