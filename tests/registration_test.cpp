// What the engine learns when it loads the library.
#include <gtest/gtest.h>

#include "engine.hpp"
#include "script_methods.hpp"

namespace {

// Each test loads the library itself and unloads it at the end.
class Registration : public ::testing::Test {
protected:
    host::Engine &engine() { return loaded; }
    // As a member it is loaded when gtest builds the fixture, before the test body, and goes away
    // with it.
    host::Engine loaded{VORN_LIBRARY_PATH};
};

} // namespace

TEST_F(Registration, OneScriptClassOnAudioStreamPlayer)
{
    // Checked first, so that a second class registered by mistake shows even when Vorn itself is
    // right.
    ASSERT_EQ(engine().classes().size(), 1u);
    const host::ClassRecord *cls = engine().find_class("Vorn");
    // ASSERT ends the test here, since the lines below dereference the pointer.
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->base, "AudioStreamPlayer");
    EXPECT_FALSE(cls->tool);
    EXPECT_TRUE(cls->has_type_tag);
    EXPECT_NE(cls->type_tag, nullptr);
    EXPECT_NE(cls->create.create_func, nullptr);
    EXPECT_EQ(cls->create.method_data, nullptr);
    EXPECT_EQ(cls->create.free_func, nullptr);
    EXPECT_NE(cls->destroy.destroy_func, nullptr);
    EXPECT_EQ(cls->destroy.method_data, nullptr);
    EXPECT_EQ(cls->destroy.free_func, nullptr);
    EXPECT_TRUE(cls->properties.empty());
    EXPECT_TRUE(cls->signals.empty());
}

TEST_F(Registration, NineteenMethodsInOrderNoneRemote)
{
    std::vector<std::string> expected;
    for (const vorn_model::ScriptMethod &m : vorn_model::script_methods())
        expected.push_back(m.name);
    ASSERT_EQ(expected.size(), 19u);
    const host::ClassRecord *cls = engine().find_class("Vorn");
    ASSERT_NE(cls, nullptr);
    std::vector<std::string> names;
    for (const host::MethodRecord &m : cls->methods) {
        names.push_back(m.name);
        EXPECT_EQ(m.rpc_mode, GODOT_METHOD_RPC_MODE_DISABLED) << m.name;
        EXPECT_NE(m.method.method, nullptr) << m.name;
        EXPECT_NE(m.method.method_data, nullptr) << m.name;
        EXPECT_NE(m.method.free_func, nullptr) << m.name;
    }
    EXPECT_EQ(names, expected);
}

TEST_F(Registration, DestroyWithoutUserDataDoesNothing)
{
    // The engine may hand over null user data. Creating a node and calling it afterwards shows
    // that the library still works after such a destroy.
    engine().destroy_raw("Vorn", nullptr);
    host::Instance node = engine().create("Vorn");
    EXPECT_EQ(engine().call(node, "set_volume", {host::Value(0.5)}).type(), GODOT_VARIANT_TYPE_NIL);
    engine().destroy(node);
}

TEST(RegistrationData, TakenFromTheEngineAndFreedByIt)
{
    // Counted before the engine exists, so allocations that were already live cancel out and the
    // last check needs no absolute number.
    const size_t before = host::Engine::live_allocations();
    {
        // The inner scope ends the engine's life, and with it unloads the library, before the
        // count is taken again.
        host::Engine engine(VORN_LIBRARY_PATH);
        // One record per method, from the engine's allocator.
        EXPECT_GE(host::Engine::live_allocations(), before + 19);
    }
    // The engine's free function took every one back at unload.
    EXPECT_EQ(host::Engine::live_allocations(), before);
}
