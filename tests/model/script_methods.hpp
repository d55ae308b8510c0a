// The node's script methods as the tests know them, from script_methods.tsv
// beside this file: the one record of them on the test side, never read from
// the library, whose registration is what the tests check.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gdnative_api.h"

namespace vorn_model {

struct ScriptMethod {
    std::string name;
    // NIL for a method that returns nothing.
    godot_variant_type result;
    std::vector<godot_variant_type> args;

    size_t arity() const { return args.size(); }
};

// In the order the library registers them; the file is read at first use,
// and a missing or malformed one throws.
const std::vector<ScriptMethod> &script_methods();
// Throws for a name the table does not have.
const ScriptMethod &script_method(const std::string &name);

} // namespace vorn_model
