// Lists from the script into the patches and back, through the node's queue.
// None of this needs a running stream; the engine starts on no devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>

#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::printed;
using vorn_test::str;

namespace {

const std::string patches = VORN_TEST_PATCHES;

// A started node with the echo patch open and the start's lines drained.
struct Started {
    Node node;
    Started()
    {
        // Googletest's fatal assertions cannot be used in a constructor, so a failed start or open
        // is recorded and the test body still runs.
        EXPECT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
        EXPECT_GT(node.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
        drain();
    }
    // Polling comes first because it can itself print console lines; printed() then discards those
    // too.
    void drain()
    {
        while (node.call("has_message").as_bool())
            node.call("get_next");
        printed();
    }
    // Sends the atoms to the receiver, as a script does.
    long long send(const std::string &receiver, const std::vector<Value> &atoms)
    {
        // The number of atoms is announced first, as the room the message needs.
        node.call("start_message", {num(static_cast<long long>(atoms.size()))});
        // Whatever is not a string goes through add_float, integers included. The result is that
        // of finish_list: 0 when the receiver exists.
        for (const Value &a : atoms)
            node.call(a.type() == GODOT_VARIANT_TYPE_STRING ? "add_symbol" : "add_float", {a});
        return node.call_int("finish_list", {str(receiver)});
    }
    // Relies on has_message rather than on an empty array to find the end, so an empty list from
    // Pd is kept as an empty entry.
    std::vector<std::vector<Value>> received()
    {
        std::vector<std::vector<Value>> lists;
        while (node.call("has_message").as_bool())
            lists.push_back(node.call("get_next").items());
        return lists;
    }
};

// The prefix tells the symbol "12" (s:12) from the number 12 (f:12), which would otherwise read
// the same. Each atom is followed by a space, the last one too.
std::string describe(const std::vector<Value> &list)
{
    std::string text;
    for (const Value &v : list)
        text += (v.type() == GODOT_VARIANT_TYPE_STRING ? "s:" : "f:") + v.utf8() + " ";
    return text;
}

// An empty list shows as "[]", so its place among the others can be compared.
std::string describe(const std::vector<std::vector<Value>> &lists)
{
    std::string text;
    for (const auto &l : lists)
        text += "[" + describe(l) + "]";
    return text;
}

} // namespace

TEST(Lists, AFreshNodeHasNothing)
{
    Node node;
    EXPECT_FALSE(node.call("has_message").as_bool());
    // With nothing waiting, get_next gives an empty array and not nil, so a script can always
    // treat the result as an array.
    Value next = node.call("get_next");
    EXPECT_EQ(next.type(), GODOT_VARIANT_TYPE_ARRAY);
    EXPECT_TRUE(next.items().empty());
    node.call("init", {num(0), num(2), num(48000), num(256)});
    node.call("has_message"); // the start's console lines
    EXPECT_FALSE(node.call("has_message").as_bool());
    EXPECT_TRUE(node.call("get_next").items().empty());
}

TEST(Lists, AListComesBackAsRealsAndStrings)
{
    Started s;
    EXPECT_EQ(s.send("echo", {Value(1.0), str("foo"), Value(2.5)}), 0);
    ASSERT_TRUE(s.node.call("has_message").as_bool());
    const std::vector<Value> list = s.node.call("get_next").items();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].type(), GODOT_VARIANT_TYPE_REAL);
    EXPECT_EQ(list[0].as_real(), 1.0);
    EXPECT_EQ(list[1].type(), GODOT_VARIANT_TYPE_STRING);
    EXPECT_EQ(list[1].utf8(), "foo");
    EXPECT_EQ(list[2].as_real(), 2.5);
    // Taking the last list leaves the queue empty at once; a further get_next gives an empty array
    // again.
    EXPECT_TRUE(s.node.call("get_next").items().empty());
    EXPECT_FALSE(s.node.call("has_message").as_bool());
}

TEST(Lists, NumbersTravelAsThirtyTwoBitFloats)
{
    Started s;
    s.send("echo", {Value(0.1), Value(16777217.0), Value(-0.0), num(3), str("12")});
    ASSERT_TRUE(s.node.call("has_message").as_bool());
    const std::vector<Value> list = s.node.call("get_next").items();
    ASSERT_EQ(list.size(), 5u);
    // The double nearest to 0.1 is rounded to the nearest float and widened again, which gives
    // these digits.
    EXPECT_EQ(list[0].as_real(), 0.10000000149011612);
    // 16777217 is 2^24 + 1, halfway between two floats; the tie goes to the even one, 16777216.
    EXPECT_EQ(list[1].as_real(), 16777216.0);
    EXPECT_EQ(list[3].as_real(), 3.0);
    // A symbol that looks like a number stays a symbol.
    EXPECT_EQ(list[4].type(), GODOT_VARIANT_TYPE_STRING);
    EXPECT_EQ(list[4].utf8(), "12");
}

TEST(Lists, TextBeyondAsciiComesBackAsItWent)
{
    Started s;
    ASSERT_GT(s.node.call_int("openPatch", {str("utf8_echo.pd"), str(patches)}), 0);
    // The texts hold characters of two, three and four bytes in UTF-8. The literal is split before
    // "e" because a hex escape would take that letter as one more digit.
    const std::string texts[] = {"gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5", "\xC4\x80", "\xF0\x9F\x8E\xB5"};
    for (const std::string &text : texts)
        EXPECT_EQ(s.send("gr\xC3\xBC\xC3\x9F" "e", {str(text)}), 0) << text;
    const auto lists = s.received();
    ASSERT_EQ(lists.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(lists[i].at(0).utf8(), texts[i]);
}

TEST(Lists, OnlyListsReachTheQueue)
{
    Started s;
    ASSERT_GT(s.node.call_int("openPatch", {str("kinds.pd"), str(patches)}), 0);
    // An empty message is enough to set the patch off.
    s.send("kinds", {});
    // bang, float, symbol and "foo 1 2" are dropped; "7 8" is a list.
    EXPECT_EQ(describe(s.received()), "[f:7 f:8 ]");
}

TEST(Lists, EmptyListsAndSubscribedNamesShareTheQueueInOrder)
{
    Started s;
    // "other" is not among the names a start binds, so without this call the lists for echo-other
    // would not arrive.
    s.node.call("subscribe", {str("other")});
    s.send("echo", {Value(1.0)});
    s.send("echo-other", {Value(2.0)});
    s.send("echo", {});
    s.send("echo-other", {str("x")});
    // The order is that of the sends, not grouped by name, and the empty list keeps its place
    // between the second and the last.
    EXPECT_EQ(describe(s.received()), "[f:1 ][f:2 ][][s:x ]");
}

TEST(Lists, TheRingHoldsWhatFitsAndDropsTheRest)
{
    Started s;
    // The figures here agree with 40 bytes for a list and 16 for each atom: 1021 atoms take 16376
    // of the 16383 bytes, while 1022 would need 16392 and can never go in.
    std::vector<Value> atoms(1021, Value(0.5));
    s.send("echo", atoms);
    auto lists = s.received();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].size(), 1021u);

    atoms.push_back(Value(0.5));
    s.send("echo", atoms);
    EXPECT_TRUE(s.received().empty());

    // 4 atoms take 104 bytes of the 16383: 157 fit, later ones are lost.
    for (int i = 0; i < 300; ++i)
        s.send("echo", {num(i), Value(0.0), Value(0.0), Value(0.0)});
    lists = s.received();
    // 157 lists of 104 bytes take 16328 bytes, and the 55 left are too few for another.
    ASSERT_EQ(lists.size(), 157u);
    // The first atom numbers the lists: the oldest, 0 to 156, are kept and the later ones dropped,
    // so a full queue overwrites nothing.
    for (size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(lists[i][0].as_real(), static_cast<double>(i));
}

TEST(Lists, ListsBeforeTheFirstStartAreLost)
{
    Node node;
    node.call("subscribe", {str("to_vorn")});
    ASSERT_GT(node.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
    node.call("start_message", {num(1)});
    node.call("add_float", {Value(1.0)});
    // The patch is loaded and its receiver found, hence 0, even though the answer goes nowhere
    // before the first start.
    EXPECT_EQ(node.call_int("finish_list", {str("echo")}), 0);
    node.call("init", {num(0), num(2), num(48000), num(256)});
    while (node.call("has_message").as_bool()) {
        const std::vector<Value> list = node.call("get_next").items();
        ADD_FAILURE() << "received " << describe(list);
    }
}

TEST(Lists, ADuplicateSubscriptionOnlyWarns)
{
    Started s;
    testing::internal::CaptureStderr();
    // The start has already bound "to_vorn", so the first of these calls is a duplicate too and
    // two warnings are expected.
    s.node.call("subscribe", {str("to_vorn")});
    s.node.call("subscribe", {str("to_vorn")});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Pd: unsubscribe: ignoring duplicate source\nPd: unsubscribe: ignoring duplicate source\n");
    s.send("echo", {Value(4.0)});
    // One copy arrives, not three: the repeated calls add no further binding.
    EXPECT_EQ(describe(s.received()), "[f:4 ]");
}

TEST(Lists, ConsoleLinesReachTheLogWhenVerbose)
{
    Started s;
    ASSERT_GT(s.node.call_int("openPatch", {str("say.pd"), str(patches)}), 0);
    s.send("say", {str("quiet")});
    // Polling delivers the line while verbose is off, which drops it for good; turning verbose on
    // later does not bring it back.
    s.received();
    EXPECT_TRUE(printed().empty());

    s.send("say", {str("shown later")});
    // The gate counts when the line is delivered, not when Pd wrote it.
    s.node.call("set_verbose", {Value(true)});
    s.received();
    EXPECT_EQ(printed(), std::vector<std::string>{"VORN : shown later"});

    s.node.call("openPatch", {str("missing.pd"), str(patches)});
    s.received();
    const std::vector<std::string> lines = printed();
    // The node prints its own line during the open, while Pd's error follows at the poll. The
    // second check compares only the beginning, as the rest of the line is left open.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "VORN : Could not open patch missing.pd");
    EXPECT_EQ(lines[1].rfind("VORN : error: missing.pd: read failed", 0), 0u) << lines[1];
}

TEST(Lists, RealsBeyondFloatsRangeArriveAsInfinity)
{
    Started s;
    constexpr double flt_max = 3.4028234663852886e38;
    // Rounding passes FLT_MAX from FLT_MAX and half a unit in its last place on.
    constexpr double from_here = 0x1.ffffffp127, just_below = 0x1.fffffefffffffp127;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double sent, back;
    };
    // The value from_here is 2^128 - 2^103, exactly halfway between FLT_MAX and 2^128, and that
    // tie rounds up to infinity. 3.4028235e38 lies above FLT_MAX but by less than half a unit, so
    // it comes back as FLT_MAX.
    const Case cases[] = {{1e39, inf}, {-1e300, -inf}, {from_here, inf}, {-from_here, -inf},
                          {just_below, flt_max}, {3.4028235e38, flt_max}, {inf, inf}};
    for (const Case &c : cases)
        s.send("echo", {Value(c.sent)});
    const auto lists = s.received();
    ASSERT_EQ(lists.size(), std::size(cases));
    for (size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(lists[i].at(0).as_real(), cases[i].back) << cases[i].sent;
}

TEST(Lists, LostListsAreToldAtTheNextPoll)
{
    struct Case {
        const char *what;
        bool verbose;
        int console_lines;
        int lists;
        size_t atoms;
    };
    // Every case must overflow the queue: 5000 lists of 4 atoms meet room for 157, and 1022 atoms
    // are one more than the longest list that fits. The verbose case shows that the loss is told
    // with the setting on as well as off.
    const Case cases[] = {
        {"console lines fill the queue first", false, 600, 10, 1},
        {"a burst of lists", false, 0, 5000, 4},
        {"a burst of lists, verbose", true, 0, 5000, 4},
        {"a list too long for the queue", false, 0, 1, 1022},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Started s;
        ASSERT_GT(s.node.call_int("openPatch", {str("say.pd"), str(patches)}), 0);
        s.node.call("set_verbose", {Value(c.verbose)});
        // Nothing polls between these sends, so lines and lists pile up in the same queue.
        for (int i = 0; i < c.console_lines; ++i)
            s.send("say", {str("line")});
        for (int i = 0; i < c.lists; ++i)
            s.send("echo", std::vector<Value>(c.atoms, Value(1.0)));
        const size_t received = s.received().size();
        std::printf("%s: %zu of %d lists arrived\n", c.what, received, c.lists);
        // If no list were lost, the case would prove nothing about the report.
        ASSERT_LT(received, static_cast<size_t>(c.lists));
        std::vector<std::string> lines = printed();
        // Drops the console lines, which begin with "VORN : ", and keeps the node's own, which
        // begin with "Vorn: "; the comparison depends on the case of the letters.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind("VORN : ", 0) == 0; }),
                    lines.end());
        EXPECT_EQ(lines, std::vector<std::string>{"Vorn: " + std::to_string(c.lists - received) +
                                                  " lists from Pd were lost: its queue was full"});
        // Told once; the queue works again.
        EXPECT_EQ(s.send("echo", {Value(2.0)}), 0);
        // Exactly one list shows that the earlier losses left neither a stale entry nor a blocked
        // queue.
        EXPECT_EQ(s.received().size(), 1u);
        EXPECT_TRUE(printed().empty());
    }
}
