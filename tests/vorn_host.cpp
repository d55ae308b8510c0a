/*
 * Gives the tests one shared host engine, built on first use, and routes each node's creation,
 * method calls and destruction through it.
 */
#include "vorn_host.hpp"

#include <gtest/gtest.h>

namespace vorn_test {

#ifdef VORN_LINKED_IN
extern "C" {
void godot_gdnative_init(godot_gdnative_init_options *);
void godot_nativescript_init(void *);
void godot_gdnative_terminate(godot_gdnative_terminate_options *);
}
#endif

host::Engine &engine()
{
#ifdef VORN_LINKED_IN
    // The library's code is part of this test program.
    static host::Engine loaded(host::EntryPoints{godot_gdnative_init, godot_nativescript_init, godot_gdnative_terminate});
#else
    // VORN_LIBRARY_PATH must be defined whenever VORN_LINKED_IN is not.
    static host::Engine loaded(VORN_LIBRARY_PATH);
#endif
    return loaded;
}

Node::Node() : instance(engine().create("Vorn")) {}

Node::~Node() { free(); }

void Node::free()
{
    // The destructor also calls free(), so this flag keeps a node freed earlier by a test from
    // being destroyed twice.
    if (live)
        engine().destroy(instance);
    live = false;
}

host::Value Node::call(const std::string &method, const std::vector<host::Value> &args)
{
    return engine().call(instance, method, args);
}

long long Node::call_int(const std::string &method, const std::vector<host::Value> &args)
{
    host::Value result = call(method, args);
    // A mismatch is recorded under the method's name without ending the test, so as_int() still
    // runs.
    EXPECT_EQ(result.type(), GODOT_VARIANT_TYPE_INT) << method;
    return result.as_int();
}

std::vector<std::string> printed() { return host::Engine::take_printed(); }

} // namespace vorn_test
