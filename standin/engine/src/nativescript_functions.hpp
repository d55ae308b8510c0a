// The host's implementation of the NativeScript API: it records what the
// library registers.
#pragma once

#include "gdnative_api.h"

namespace host {
namespace nativescript {

// Refused if the name is already registered, and the first record stays.
void register_class(void *handle, const char *name, const char *base, godot_instance_create_func create,
                    godot_instance_destroy_func destroy);
void register_tool_class(void *handle, const char *name, const char *base, godot_instance_create_func create,
                         godot_instance_destroy_func destroy);
// Takes over method.method_data, which is released through free_func when the registration is
// refused or later replaced by one of the same name.
void register_method(void *handle, const char *class_name, const char *method_name, godot_method_attributes attributes,
                     godot_instance_method method);
void register_property(void *handle, const char *class_name, const char *path, godot_property_attributes *attributes);
// A null signal, or one without a name, is recorded under an empty name.
void register_signal(void *handle, const char *class_name, const godot_signal *signal);
// A later call for the same class overwrites the tag.
void set_type_tag(void *handle, const char *class_name, const void *type_tag);

} // namespace nativescript
} // namespace host
