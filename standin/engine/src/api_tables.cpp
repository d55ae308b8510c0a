#include "api_tables.hpp"

#include "core_functions.hpp"
#include "nativescript_functions.hpp"

namespace host {

namespace {

const godot_gdnative_ext_nativescript_1_1_api_struct nativescript_1_1 = {
    GDNATIVE_API_TYPE_NATIVESCRIPT,
    {1, 1},
    nullptr,
    nativescript::set_type_tag,
};

const godot_gdnative_ext_nativescript_api_struct nativescript_1_0 = {
    GDNATIVE_API_TYPE_NATIVESCRIPT,
    {1, 0},
    reinterpret_cast<const godot_gdnative_api_struct *>(&nativescript_1_1),
    nativescript::register_class,
    nativescript::register_tool_class,
    nativescript::register_method,
    nativescript::register_property,
    nativescript::register_signal,
};

const godot_gdnative_api_struct *const extensions[] = {
    reinterpret_cast<const godot_gdnative_api_struct *>(&nativescript_1_0),
};

const godot_gdnative_core_1_2_api_struct core_1_2 = {
    GDNATIVE_API_TYPE_CORE,
    {1, 2},
    nullptr,
    core::get_class_tag,
};

const godot_gdnative_core_api_struct core_1_0 = {
    GDNATIVE_API_TYPE_CORE,
    {1, 0},
    reinterpret_cast<const godot_gdnative_api_struct *>(&core_1_2),
    sizeof extensions / sizeof extensions[0],
    const_cast<const godot_gdnative_api_struct **>(extensions),

    core::alloc,
    core::free,
    core::print,
    core::print_error,

    core::string_new,
    core::string_new_copy,
    core::string_new_with_wide_string,
    core::string_chars_to_utf8,
    core::string_wide_str,
    core::string_length,
    core::string_destroy,
    core::string_utf8,
    core::char_string_length,
    core::char_string_get_data,
    core::char_string_destroy,

    core::array_new,
    core::array_new_copy,
    core::array_push_back,
    core::array_pop_front,
    core::array_get,
    core::array_size,
    core::array_destroy,

    core::variant_new_nil,
    core::variant_new_copy,
    core::variant_new_bool,
    core::variant_new_int,
    core::variant_new_real,
    core::variant_new_string,
    core::variant_new_array,
    core::variant_get_type,
    core::variant_as_bool,
    core::variant_as_int,
    core::variant_as_real,
    core::variant_as_string,
    core::variant_as_array,
    core::variant_destroy,
};

} // namespace

const godot_gdnative_core_api_struct *core_api_table()
{
    return &core_1_0;
}

} // namespace host
