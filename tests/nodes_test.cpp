// Several nodes in one process share the one Pd engine.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
    // Drops what was printed so far, so that the count below covers just the two opens.
    printed();
    const long long from_a = a.call_int("openPatch", {str("probe.pd"), str(patches)});
    const long long from_b = b.call_int("openPatch", {str("probe.pd"), str(patches)});
    // The ids come from one counter in the shared engine, so they rise across nodes too.
    EXPECT_GT(from_b, from_a);
    // Only the verbose node logs.
    EXPECT_EQ(printed().size(), 1u);
    // The ids are swapped: a node closes its own patches alone, so both probes stay open,
    // finish_list still finds a receiver (0) and the verbose node logs no close.
    b.call("closePatch", {num(from_a)});
    a.call("closePatch", {num(from_b)});
    EXPECT_EQ(a.call_int("finish_list", {str("probe")}), 0);
    EXPECT_TRUE(printed().empty());
}

TEST(Nodes, ANodeMadeAfterAnotherWasFreedCarriesOn)
{
    // Declared outside the block, as it must outlive the first node, which is freed at the closing
    // brace.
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
    // Freeing a must not take down the engine that b still uses: b's patch stays loaded until b
    // closes it.
    EXPECT_EQ(b.call_int("finish_list", {str("probe")}), 0);
    b.call("closePatch", {num(id)});
    EXPECT_EQ(b.call_int("finish_list", {str("probe")}), -1);
}

namespace {

// ASSERT_EQ needs a function returning void; a failure leaves this helper but not the test that
// called it.
void start(Node &node) { ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0); }

// Sends one float to the echo patch.
long long ping(Node &node, double value)
{
    node.call("start_message", {num(1)});
    node.call("add_float", {Value(value)});
    // The result is 0 when "echo" has a receiver and -1 when no echo patch is open.
    return node.call_int("finish_list", {str("echo")});
}

// Empties the node's queue and joins the values of its lists in order, so the lists {5} and {6}
// come out as {5, 6}. Calls that ignore the result use it to throw away earlier output.
std::vector<double> received(Node &node)
{
    std::vector<double> values;
    while (node.call("has_message").as_bool())
        for (const Value &v : node.call("get_next").items())
            values.push_back(v.as_real());
    return values;
}

} // namespace

TEST(Nodes, TheNewestStartedNodeReceives)
{
    Node a;
    Node b;
    start(a);
    ASSERT_GT(a.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
    // b has not started: Pd's output goes on to a, whichever node drains.
    EXPECT_EQ(ping(a, 1), 0);
    EXPECT_TRUE(received(b).empty());
    EXPECT_EQ(received(a), std::vector<double>{1});
    start(b);
    received(b);
    // Both bound "to_vorn", Pd holds it once: a list to it arrives once, in b's queue.
    ping(a, 2);
    // Asking a moves the waiting list out of Pd, yet into b's queue, so a finds nothing and b
    // still gets the 2.
    EXPECT_TRUE(received(a).empty());
    EXPECT_EQ(received(b), std::vector<double>{2});
    // A node made later that never starts takes nothing.
    Node c;
    ping(c, 3);
    EXPECT_TRUE(received(c).empty());
    EXPECT_EQ(received(b), std::vector<double>{3});
    // Once b is gone, a receives again, and "to_vorn" is still bound.
    b.free();
    ping(a, 4);
    EXPECT_EQ(received(a), std::vector<double>{4});
}

TEST(Nodes, AListReachesTheScriptOnceHoweverManyNodesStarted)
{
    for (const int count : {2, 3, 4}) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<Node>> nodes;
        for (int i = 0; i < count; ++i) {
            nodes.push_back(std::make_unique<Node>());
            start(*nodes.back());
            // Every node binds "to_vorn" by starting and "other" by subscribing, so with one
            // delivery per binding a list would arrive count times.
            nodes.back()->call("subscribe", {str("other")});
        }
        ASSERT_GT(nodes[0]->call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
        received(*nodes.back());
        ping(*nodes[0], 5);
        nodes[0]->call("start_message", {num(1)});
        nodes[0]->call("add_float", {Value(6.0)});
        ASSERT_EQ(nodes[0]->call_int("finish_list", {str("echo-other")}), 0);
        // Stops short of the last node, the newest, which alone may hold the lists.
        for (int i = 0; i + 1 < count; ++i)
            EXPECT_TRUE(received(*nodes[i]).empty()) << i;
        EXPECT_EQ(received(*nodes.back()), (std::vector<double>{5, 6}));
    }
}

TEST(Nodes, AFreedNodeLeavesNothingBehind)
{
    struct Case {
        const char *what;
        bool free_newest;
    };
    for (const Case c : {Case{"oldest freed", false}, Case{"newest freed", true}}) {
        SCOPED_TRACE(c.what);
        auto a = std::make_unique<Node>();
        auto b = std::make_unique<Node>();
        start(*a);
        start(*b);
        // In the first case a, the older, goes and b stays; in the second the roles swap.
        Node &gone = c.free_newest ? *b : *a;
        Node &stays = c.free_newest ? *a : *b;
        ASSERT_GT(gone.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
        gone.free();
        // Its patch is closed, and its binding of "to_vorn" is gone.
        EXPECT_EQ(ping(stays, 3), -1);
        ASSERT_GT(stays.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
        // Clears whatever is waiting, so the last check sees the 4 alone.
        received(stays);
        EXPECT_EQ(ping(stays, 4), 0);
        EXPECT_EQ(received(stays), std::vector<double>{4});
    }
}

TEST(Nodes, ANodeMadeAfterAStartedOneWasFreedReceivesOnce)
{
    {
        Node first;
        start(first);
        ASSERT_GT(first.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
    }
    Node second;
    // The -1 shows that freeing the first node closed its echo patch; had it stayed open, the 6
    // below would arrive twice.
    EXPECT_EQ(ping(second, 5), -1);
    start(second);
    ASSERT_GT(second.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
    received(second);
    ping(second, 6);
    EXPECT_EQ(received(second), std::vector<double>{6});
}
