// Several nodes in one process share the one Pd engine.
#include <gtest/gtest.h>

#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::printed;
using vorn_test::str;

namespace {
const std::string patches = VORN_TEST_PATCHES;
}

TEST(Nodes, EachKeepsItsOwnSettingsAndPatches)
{
    Node a;
    Node b;
    a.call("set_verbose", {Value(true)});
    printed();
    const long long from_a = a.call_int("openPatch", {str("probe.pd"), str(patches)});
    const long long from_b = b.call_int("openPatch", {str("probe.pd"), str(patches)});
    EXPECT_GT(from_b, from_a);
    // Only the verbose node logs.
    EXPECT_EQ(printed().size(), 1u);
    b.call("closePatch", {num(from_a)});
    a.call("closePatch", {num(from_b)});
    EXPECT_EQ(a.call_int("finish_list", {str("probe")}), 0);
    EXPECT_TRUE(printed().empty());
}

TEST(Nodes, ANodeMadeAfterAnotherWasFreedCarriesOn)
{
    long long earlier = 0;
    {
        Node first;
        earlier = first.call_int("openPatch", {str("sine.pd"), str(patches)});
        ASSERT_GT(earlier, 0);
    }
    Node second;
    const long long later = second.call_int("openPatch", {str("probe.pd"), str(patches)});
    // Pd is not initialised again: its $0 counter goes on.
    EXPECT_GT(later, earlier);
    second.call("closePatch", {num(later)});
    EXPECT_EQ(second.call_int("finish_list", {str("probe")}), -1);
}

TEST(Nodes, FreedWhileAnotherLives)
{
    Node a;
    Node b;
    const long long id = b.call_int("openPatch", {str("probe.pd"), str(patches)});
    a.free();
    EXPECT_EQ(b.call_int("finish_list", {str("probe")}), 0);
    b.call("closePatch", {num(id)});
    EXPECT_EQ(b.call_int("finish_list", {str("probe")}), -1);
}
