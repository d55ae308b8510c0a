// How script calls reach the node: argument conversions, results, and calls
// with too many or too few arguments.
#include <gtest/gtest.h>

#include <cstdint>

#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::printed;
using vorn_test::str;

namespace {

const std::string patches = VORN_TEST_PATCHES;

std::string closed_line(long long id) { return "VORN : Closed patch probe.pd [" + std::to_string(id) + "]"; }

} // namespace

TEST(ScriptCalls, IntegerArgumentKeepsItsLow32Bits)
{
    Node node;
    node.call("set_verbose", {Value(true)});
    const long long id = node.call_int("openPatch", {str("probe.pd"), str(patches)});
    ASSERT_GT(id, 0);
    // Takes the lines printed so far, so that the checks below see what closePatch prints and
    // nothing older.
    printed();

    // 2^31 arrives as -2^31: no such patch.
    node.call("closePatch", {num(1LL << 31)});
    // With verbose on, a close that found a patch would print its line; silence means that the id
    // matched nothing.
    EXPECT_TRUE(printed().empty());
    // 2^32 plus the id arrives as the id.
    node.call("closePatch", {num((1LL << 32) + id)});
    EXPECT_EQ(printed(), std::vector<std::string>{closed_line(id)});
    // The patch held the receiver "probe", so -1 shows that it is really closed and not just
    // reported so.
    EXPECT_EQ(node.call_int("finish_list", {str("probe")}), -1);
}

TEST(ScriptCalls, BoolArgumentIsTheEngineTruthiness)
{
    // The value passed to set_verbose, and whether verbose should be on after it.
    struct Case {
        Value value;
        bool on;
    };
    const Case cases[] = {
        {Value(true), true},  {Value(false), false},   {num(2), true},       {num(0), false},
        {Value(0.5), true},   {Value(0.0), false},     {str("no"), true},    {str(""), false},
        {Value(), false},     {Value::array({}), false}, {Value::array({num(0)}), true},
    };
    Node node;
    for (const Case &c : cases) {
        node.call("set_verbose", {c.value});
        // Drops anything printed by set_verbose itself; the count below must come from openPatch
        // alone.
        printed();
        node.call("openPatch", {str("missing.pd"), str(patches)});
        // A failed open prints one line when verbose is on and none when it is off, which makes
        // the setting visible. The value's text names the case that failed.
        EXPECT_EQ(printed().size(), c.on ? 1u : 0u) << c.value.utf8();
    }
}

TEST(ScriptCalls, StringArgumentIsTheEngineTextOfAnyValue)
{
    Node node;
    node.call("set_verbose", {Value(true)});
    printed();
    // None of these names is a file in the folder, so the error line repeats the text that the
    // library received: 42, 2.5 and Null.
    node.call("openPatch", {num(42), str(patches)});
    node.call("openPatch", {Value(2.5), str(patches)});
    node.call("openPatch", {Value(), str(patches)});
    EXPECT_EQ(printed(), (std::vector<std::string>{"VORN : Could not open patch 42",
                                                    "VORN : Could not open patch 2.5",
                                                    "VORN : Could not open patch Null"}));
}

TEST(ScriptCalls, ResultsAsTheScriptSeesThem)
{
    Node node;
    EXPECT_EQ(node.call("set_volume", {Value(0.25)}).type(), GODOT_VARIANT_TYPE_NIL);
    // 0 is what a failed openPatch returns, so this closes nothing and still has to give nil.
    EXPECT_EQ(node.call("closePatch", {num(0)}).type(), GODOT_VARIANT_TYPE_NIL);
    // -1 stays -1 in the engine's 64-bit integer.
    EXPECT_EQ(node.call_int("finish_list", {str("nobody-listens-here")}), -1);
    EXPECT_EQ(node.call("has_message").type(), GODOT_VARIANT_TYPE_BOOL);
    EXPECT_EQ(node.call("get_next").type(), GODOT_VARIANT_TYPE_ARRAY);
}

TEST(ScriptCalls, ExtraArgumentsAreIgnored)
{
    Node node;
    const long long id = node.call_int("openPatch", {str("probe.pd"), str(patches), num(7), str("more")});
    EXPECT_GT(id, 0);
    // 0 means that a receiver took the list: the patch opened above with two extra arguments
    // really is open.
    EXPECT_EQ(node.call_int("finish_list", {str("probe"), str("extra")}), 0);
}

TEST(ScriptCalls, TooFewArgumentsGiveNilAndOneErrorLine)
{
    struct Case {
        const char *method;
        std::vector<Value> args;
        const char *line;
    };
    // The last two cases differ from the first two in the singular "argument" for a method that
    // takes one.
    const Case cases[] = {
        {"openPatch", {str("probe.pd")}, "Vorn.openPatch: takes 2 arguments, called with 1"},
        {"init", {num(2), num(2), num(48000)}, "Vorn.init: takes 4 arguments, called with 3"},
        {"closePatch", {}, "Vorn.closePatch: takes 1 argument, called with 0"},
        {"finish_list", {}, "Vorn.finish_list: takes 1 argument, called with 0"},
    };
    Node node;
    // Clears what creating the node printed, as each case expects exactly one line.
    printed();
    for (const Case &c : cases) {
        // Shown whatever the verbose setting.
        EXPECT_EQ(node.call(c.method, c.args).type(), GODOT_VARIANT_TYPE_NIL) << c.method;
        // The method itself must not run: a line from openPatch or init would make the list longer
        // than one.
        EXPECT_EQ(printed(), std::vector<std::string>{c.line});
    }
}
