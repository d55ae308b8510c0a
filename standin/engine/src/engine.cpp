#include "engine.hpp"

#include <dlfcn.h>

#include <stdexcept>

#include "api_tables.hpp"
#include "core_functions.hpp"
#include "host_state.hpp"

namespace host {

namespace {

using init_function = void (*)(godot_gdnative_init_options *);
using nativescript_init_function = void (*)(void *);
using terminate_function = void (*)(godot_gdnative_terminate_options *);

void report_version_mismatch(const godot_object *, const char *what, godot_gdnative_api_version want,
                             godot_gdnative_api_version have)
{
    capture_line(std::string("ERROR: ") + (what ? what : "") + ": wants API " + std::to_string(want.major) + "." +
                     std::to_string(want.minor) + ", engine has " + std::to_string(have.major) + "." +
                     std::to_string(have.minor),
                 true);
}

void report_loading_error(const godot_object *, const char *what)
{
    capture_line(std::string("ERROR: ") + (what ? what : ""), true);
}

void free_data(void *data, void (*free_func)(void *))
{
    if (free_func)
        free_func(data);
}

// The GDNativeLibrary object the engine names in the init options.
char library_object;

} // namespace

Engine::Engine(const std::string &library_path)
{
    if (host_state().engine_alive)
        throw std::logic_error("host::Engine: another Engine is alive");

    // RTLD_NOW as the engine loads plug-ins. The library stays mapped after
    // unloading: the Pd engine inside it is never shut down, and what it
    // holds stays reachable rather than becoming a leak of an unknown module.
    library_ = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library_) {
        const char *error = dlerror();
        throw std::runtime_error(error ? error : ("cannot load " + library_path));
    }
    auto entry = [&](const char *name) {
        dlerror();
        void *f = dlsym(library_, name);
        if (!f) {
            dlclose(library_);
            throw std::runtime_error(library_path + ": no entry point " + name);
        }
        return f;
    };
    EntryPoints entry_points;
    entry_points.gdnative_init = reinterpret_cast<init_function>(entry("godot_gdnative_init"));
    entry_points.nativescript_init = reinterpret_cast<nativescript_init_function>(entry("godot_nativescript_init"));
    entry_points.gdnative_terminate = reinterpret_cast<terminate_function>(entry("godot_gdnative_terminate"));
    start(entry_points, library_path);
}

Engine::Engine(const EntryPoints &entry_points)
{
    if (host_state().engine_alive)
        throw std::logic_error("host::Engine: another Engine is alive");
    start(entry_points, "(linked in)");
}

void Engine::start(const EntryPoints &entry_points, const std::string &library_path)
{
    HostState &state = host_state();
    terminate_ = entry_points.gdnative_terminate;
    state.engine_alive = true;
    state.classes.clear();
    {
        std::lock_guard<std::mutex> lock(state.print_mutex);
        state.printed.clear();
    }

    library_path_ = core::string_chars_to_utf8(library_path.c_str());
    godot_gdnative_init_options options = {};
    options.in_editor = GODOT_FALSE;
    options.report_version_mismatch = report_version_mismatch;
    options.report_loading_error = report_loading_error;
    options.gd_native_library = &library_object;
    options.api_struct = core_api_table();
    options.active_library_path = &library_path_;
    entry_points.gdnative_init(&options);
    entry_points.nativescript_init(nativescript_handle());
}

Engine::~Engine()
{
    // As at the engine's quit: objects go before their library does.
    while (!live_.empty()) {
        Instance last = live_.back();
        destroy(last);
    }

    godot_gdnative_terminate_options options = {};
    options.in_editor = GODOT_FALSE;
    terminate_(&options);

    HostState &state = host_state();
    for (ClassRecord &c : state.classes) {
        for (MethodRecord &m : c.methods)
            free_data(m.method.method_data, m.method.free_func);
        free_data(c.create.method_data, c.create.free_func);
        free_data(c.destroy.method_data, c.destroy.free_func);
    }
    state.classes.clear();

    if (library_)
        dlclose(library_);
    core::string_destroy(&library_path_);
    state.engine_alive = false;
}

const std::vector<ClassRecord> &Engine::classes() const
{
    return host_state().classes;
}

const ClassRecord *Engine::find_class(const std::string &name) const
{
    for (const ClassRecord &c : host_state().classes) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}


godot_object *Engine::new_owner()
{
    owners_.push_back(std::make_unique<char>());
    return owners_.back().get();
}

Instance Engine::create(const std::string &class_name)
{
    const ClassRecord *c = find_class(class_name);
    if (!c)
        throw std::invalid_argument("host::Engine: no class " + class_name);
    Instance instance;
    instance.owner = new_owner();
    instance.cls = c;
    instance.user_data = c->create.create_func(instance.owner, c->create.method_data);
    live_.push_back(instance);
    return instance;
}

void Engine::destroy(Instance &instance)
{
    auto it = live_.begin();
    while (it != live_.end() && it->owner != instance.owner)
        ++it;
    if (!instance.owner || it == live_.end())
        throw std::logic_error("host::Engine: destroy of an instance that is not alive");
    live_.erase(it);
    const ClassRecord *c = instance.cls;
    c->destroy.destroy_func(instance.owner, c->destroy.method_data, instance.user_data);
    instance.owner = nullptr;
    instance.user_data = nullptr;
}

void Engine::destroy_raw(const std::string &class_name, void *user_data)
{
    const ClassRecord *c = find_class(class_name);
    if (!c)
        throw std::invalid_argument("host::Engine: no class " + class_name);
    c->destroy.destroy_func(new_owner(), c->destroy.method_data, user_data);
}

const MethodRecord &Engine::method(const Instance &instance, const std::string &name) const
{
    if (!instance.cls)
        throw std::invalid_argument("host::Engine: call on no instance");
    for (const MethodRecord &candidate : instance.cls->methods) {
        if (candidate.name == name)
            return candidate;
    }
    throw std::invalid_argument("host::Engine: class " + instance.cls->name + " has no method " + name);
}

Value Engine::call(const Instance &instance, const MethodRecord &m, godot_variant **argv, int argc)
{
    return Value::adopt(m.method.method(instance.owner, m.method.method_data, instance.user_data, argc, argv));
}

Value Engine::call(const Instance &instance, const std::string &name, const std::vector<Value> &args)
{
    const MethodRecord &m = method(instance, name);
    // The engine passes its own variants; the library only reads them. An
    // array of exactly the given length, so that reading past it shows.
    std::vector<godot_variant *> argv;
    for (const Value &arg : args)
        argv.push_back(const_cast<godot_variant *>(arg.raw()));
    return call(instance, m, argv.data(), static_cast<int>(argv.size()));
}

std::vector<std::string> Engine::take_printed()
{
    HostState &state = host_state();
    std::lock_guard<std::mutex> lock(state.print_mutex);
    std::vector<std::string> lines;
    lines.swap(state.printed);
    return lines;
}

void Engine::set_echo(bool on)
{
    host_state().echo.store(on);
}

size_t Engine::live_allocations()
{
    return host_state().live_allocations.load();
}

} // namespace host
