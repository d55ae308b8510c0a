// What the host's engine keeps of a library's registrations, for tests to read.
#pragma once

#include <string>
#include <vector>

#include "gdnative_api.h"

namespace host {

struct MethodRecord {
    std::string name;
    godot_method_rpc_mode rpc_mode = GODOT_METHOD_RPC_MODE_DISABLED;
    godot_instance_method method = {};
};

struct ClassRecord {
    std::string name;
    std::string base;
    bool tool = false;
    godot_instance_create_func create = {};
    godot_instance_destroy_func destroy = {};
    const void *type_tag = nullptr;
    bool has_type_tag = false;
    // In registration order.
    std::vector<MethodRecord> methods;
    std::vector<std::string> properties;
    std::vector<std::string> signals;
};

// One script instance: the engine object and the library's data for it.
struct Instance {
    godot_object *owner = nullptr;
    void *user_data = nullptr;
    const ClassRecord *cls = nullptr;
};

} // namespace host
