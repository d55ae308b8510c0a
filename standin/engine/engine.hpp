// Loads a GDNative library and plays the engine for it: hands it the API
// tables, keeps what it registers, makes instances and calls their methods.
// One Engine at a time: the tables' functions share one engine state.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gdnative_api.h"
#include "records.hpp"
#include "value.hpp"

namespace host {

// A library's three entry points, for code linked into the program itself.
struct EntryPoints {
    void (*gdnative_init)(godot_gdnative_init_options *);
    void (*nativescript_init)(void *);
    void (*gdnative_terminate)(godot_gdnative_terminate_options *);
};

class Engine {
public:
    // Throws std::runtime_error when the library does not load or lacks an
    // entry point, std::logic_error while another Engine exists.
    explicit Engine(const std::string &library_path);
    // The same for a library linked in statically: nothing is loaded.
    explicit Engine(const EntryPoints &entry_points);
    // Destroys instances left alive, terminates the library, frees the
    // registrations' data, unloads.
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    const std::vector<ClassRecord> &classes() const;
    const ClassRecord *find_class(const std::string &name) const;

    // Throws std::invalid_argument for a class that was not registered.
    Instance create(const std::string &class_name);
    // Throws std::logic_error for an instance not alive in this engine.
    void destroy(Instance &instance);
    void destroy_raw(const std::string &class_name, void *user_data);
    // Throws std::invalid_argument for a method the class did not register.
    Value call(const Instance &instance, const std::string &method, const std::vector<Value> &args = {});
    // The same two steps apart, as the engine binds a call site once and
    // then calls through it with its arguments in an array of its own.
    const MethodRecord &method(const Instance &instance, const std::string &name) const;
    Value call(const Instance &instance, const MethodRecord &method, godot_variant **argv, int argc);

    // These outlive the Engine, so that what happens at unload can be seen.
    // Lines printed through the engine since the last take, in order.
    static std::vector<std::string> take_printed();
    static void set_echo(bool on);
    // Blocks from godot_alloc not yet given to godot_free, in this process.
    static size_t live_allocations();

private:
    godot_object *new_owner();
    void start(const EntryPoints &entry_points, const std::string &library_path);

    void *library_ = nullptr;
    void (*terminate_)(godot_gdnative_terminate_options *) = nullptr;
    godot_string library_path_;
    std::vector<Instance> live_;
    // Engine objects handed out; their addresses are the owners.
    std::vector<std::unique_ptr<char>> owners_;
};

} // namespace host
