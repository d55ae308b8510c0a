/*
 * Turns the library's registration calls into ClassRecord entries in the shared HostState. Every
 * entry point first checks the library handle, then finds the class by name and edits its record
 * in place, so a class must be registered before its methods, properties, signals or type tag.
 * Nothing is returned to the caller: most refusals show up only as captured ERROR lines.
 */
#include <string>

#include "host_state.hpp"
#include "nativescript_functions.hpp"

namespace host {
namespace nativescript {

namespace {

// The engine refuses a registration it cannot place and says so; so does the host.
bool handle_is_ours(void *handle, const char *what)
{
    if (handle == nativescript_handle())
        return true;
    capture_line(std::string("ERROR: ") + what + ": unknown library handle", true);
    return false;
}

// Compares names by content. The pointer aims into the classes vector, which may move its elements
// when add_class appends, so use it before another class is registered.
ClassRecord *find(const char *class_name)
{
    if (!class_name)
        return nullptr;
    for (ClassRecord &c : host_state().classes) {
        if (c.name == class_name)
            return &c;
    }
    return nullptr;
}

ClassRecord *find_or_report(const char *class_name, const char *what)
{
    ClassRecord *c = find(class_name);
    if (!c)
        capture_line(std::string("ERROR: ") + what + ": no class " + (class_name ? class_name : "(null)"), true);
    return c;
}

void add_class(void *handle, const char *name, const char *base, godot_instance_create_func create,
               godot_instance_destroy_func destroy, bool tool)
{
    if (!handle_is_ours(handle, "register_class"))
        return;
    // This must precede the duplicate check: find gives nullptr for a null name too, and the
    // std::string assignments below cannot take null.
    if (!name || !base) {
        capture_line("ERROR: register_class: class or base name missing", true);
        return;
    }
    // The first registration of a class stays; a repeat is refused, unlike a repeated method,
    // which replaces the old one.
    if (find(name)) {
        capture_line(std::string("ERROR: register_class: class ") + name + " already registered", true);
        return;
    }
    ClassRecord c;
    c.name = name;
    c.base = base;
    c.tool = tool;
    c.create = create;
    c.destroy = destroy;
    host_state().classes.push_back(c);
}

} // namespace

void register_class(void *handle, const char *name, const char *base, godot_instance_create_func create,
                    godot_instance_destroy_func destroy)
{
    add_class(handle, name, base, create, destroy, false);
}

void register_tool_class(void *handle, const char *name, const char *base, godot_instance_create_func create,
                         godot_instance_destroy_func destroy)
{
    add_class(handle, name, base, create, destroy, true);
}

// Owns method.method_data from the moment of the call: it is either kept in the record or released
// through free_func.
void register_method(void *handle, const char *class_name, const char *method_name, godot_method_attributes attributes,
                     godot_instance_method method)
{
    // A foreign handle skips the class lookup, so only one error is reported.
    ClassRecord *c = handle_is_ours(handle, "register_method") ? find_or_report(class_name, "register_method") : nullptr;
    if (!c || !method_name) {
        // The engine would never use the data: it goes at once.
        if (method.free_func)
            method.free_func(method.method_data);
        return;
    }
    MethodRecord m;
    m.name = method_name;
    m.rpc_mode = attributes.rpc_type;
    m.method = method;
    // A second registration of a name replaces the first, as in the engine.
    for (MethodRecord &old : c->methods) {
        if (old.name == m.name) {
            // The old data must be released before the assignment overwrites the only pointer to
            // it here. The record keeps its place in the list.
            if (old.method.free_func)
                old.method.free_func(old.method.method_data);
            old = m;
            return;
        }
    }
    c->methods.push_back(m);
}

void register_property(void *handle, const char *class_name, const char *path, godot_property_attributes *)
{
    if (!handle_is_ours(handle, "register_property"))
        return;
    // Repeated paths are appended again, and a null path is kept as an empty string.
    if (ClassRecord *c = find_or_report(class_name, "register_property"))
        c->properties.push_back(path ? path : "");
}

void register_signal(void *handle, const char *class_name, const godot_signal *signal)
{
    if (!handle_is_ours(handle, "register_signal"))
        return;
    if (ClassRecord *c = find_or_report(class_name, "register_signal"))
        c->signals.push_back(signal && signal->name ? signal->name : "");
}

void set_type_tag(void *handle, const char *class_name, const void *type_tag)
{
    if (!handle_is_ours(handle, "set_type_tag"))
        return;
    if (ClassRecord *c = find_or_report(class_name, "set_type_tag")) {
        c->type_tag = type_tag;
        // Kept apart from the pointer so that a null tag still counts as set.
        c->has_type_tag = true;
    }
}

} // namespace nativescript
} // namespace host
