// libpd's one message builder as scripts fill it: its room and count, the
// atoms it refuses, and what each finish_list delivers.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::str;

namespace {

const std::string patches = VORN_TEST_PATCHES;

// One call on the builder. arg is the announced length for START, the value for FLOAT and the
// number of atoms for FLOATS; text is read for SYMBOL only, and the remaining steps use neither.
struct Step {
    enum Op { START, FLOAT, FLOATS, SYMBOL, FINISH, FINISH_NOBODY, DSP } op;
    double arg = 0;
    std::string text = {};
};

// A script of steps with everything it must cause. refusals is the whole expected stderr text in
// order, so an empty string demands silence.
struct Case {
    const char *what;
    std::vector<Step> steps;
    // What came back to the queue, one string per list; "f" a float, "s" a symbol.
    std::vector<std::string> delivered;
    std::string refusals;
    // Return values of the START and both FINISH steps, in order; left empty, they are not
    // checked.
    std::vector<long long> results = {};
};

// Writes a list as its atoms joined by spaces, each with its type letter first, so the number 12
// and the symbol "12" stay apart. An empty symbol shows as a bare "s", and an empty list as an
// empty string.
std::string describe(const std::vector<Value> &list)
{
    std::string text;
    for (const Value &v : list)
        text += (text.empty() ? "" : " ") + std::string(v.type() == GODOT_VARIANT_TYPE_STRING ? "s" : "f") + v.utf8();
    return text;
}

// The exact line expected on stderr for one refused atom; room is the builder's capacity at that
// moment, not the length last announced.
std::string refused(const char *kind, int room)
{
    return std::string("Pd: cannot add ") + kind + ", max message len of " + std::to_string(room) + " reached\n";
}

// The description of n equal atoms: floats(3, 1) gives "f1 f1 f1".
std::string floats(int n, int value)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? " f" : "f") + std::to_string(value);
    return out;
}

} // namespace

class Builder : public ::testing::TestWithParam<Case> {};

// Plays the steps against a new node, then compares the stderr text, the lists that came back
// through the echo patch and, where given, the return codes.
TEST_P(Builder, DeliversWhatTheRoomHeld)
{
    const Case &c = GetParam();
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    ASSERT_GT(node.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
    // Empties the queue so that anything waiting after the patch is opened is not counted as a
    // delivery.
    while (node.call("has_message").as_bool())
        node.call("get_next");

    std::vector<long long> results;
    // Capture starts after the setup, so only what the steps print is compared with the refusals.
    testing::internal::CaptureStderr();
    for (const Step &s : c.steps) {
        switch (s.op) {
        case Step::START:
            results.push_back(node.call_int("start_message", {num(static_cast<long long>(s.arg))}));
            break;
        case Step::FLOAT:
            node.call("add_float", {Value(s.arg)});
            break;
        case Step::FLOATS:
            // Fills with 1.0, which is why the expected lists are built by floats(n, 1).
            for (int i = 0; i < static_cast<int>(s.arg); ++i)
                node.call("add_float", {Value(1.0)});
            break;
        case Step::SYMBOL:
            node.call("add_symbol", {str(s.text)});
            break;
        case Step::FINISH:
            results.push_back(node.call_int("finish_list", {str("echo")}));
            break;
        case Step::FINISH_NOBODY:
            // Nothing listens under this name, so the expected result is -1, yet the atoms must
            // survive for the next FINISH.
            results.push_back(node.call_int("finish_list", {str("nobody")}));
            break;
        case Step::DSP:
            // This call goes through the same builder: the case that uses it expects "f1 f7", a 1
            // standing where the earlier atoms were.
            node.call("computeAudio", {Value(true)});
            break;
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.refusals);
    std::vector<std::string> delivered;
    while (node.call("has_message").as_bool())
        delivered.push_back(describe(node.call("get_next").items()));
    EXPECT_EQ(delivered, c.delivered);
    if (!c.results.empty())
        EXPECT_EQ(results, c.results);
}

// Cases must not share a builder: one expects a room of 32 while another raises it to 100, and the
// room never shrinks. In that one, 101 floats after START 100 give one refusal; START 10 then
// still takes 100 floats and refuses the next, again naming 100.
INSTANTIATE_TEST_SUITE_P(
    Steps, Builder,
    ::testing::Values(
        Case{"length zero or below only empties the list",
             {{Step::FLOAT, 5}, {Step::START, 0}, {Step::FINISH}, {Step::FLOAT, 6}, {Step::START, -3}, {Step::FINISH}},
             {"", ""}, "", {0, 0, 0, 0}},
        Case{"more atoms than announced fit the room of 32",
             {{Step::START, 2}, {Step::FLOAT, 1}, {Step::FLOAT, 2}, {Step::FLOAT, 3}, {Step::FLOAT, 4}, {Step::FLOAT, 5},
              {Step::FINISH}},
             {"f1 f2 f3 f4 f5"}, ""},
        Case{"the 33rd atom of a fresh builder is refused",
             {{Step::FLOATS, 32}, {Step::FLOAT, 9}, {Step::SYMBOL, 0, "x"}, {Step::FINISH}},
             {floats(32, 1)}, refused("float", 32) + refused("symbol", 32)},
        Case{"the room grows and never shrinks",
             {{Step::START, 100}, {Step::FLOATS, 101}, {Step::FINISH}, {Step::START, 10}, {Step::FLOATS, 100},
              {Step::FLOAT, 2}, {Step::FINISH}},
             {floats(100, 1), floats(100, 1)}, refused("float", 100) + refused("float", 100)},
        Case{"finishing again sends the same atoms, and adds extend them",
             {{Step::START, 2}, {Step::FLOAT, 1}, {Step::FINISH}, {Step::FINISH}, {Step::FLOAT, 2}, {Step::FINISH}},
             {"f1", "f1", "f1 f2"}, ""},
        Case{"a list to no receiver keeps its atoms for the next",
             {{Step::START, 2}, {Step::FLOAT, 3}, {Step::SYMBOL, 0, "y"}, {Step::FINISH_NOBODY}, {Step::FINISH}},
             {"f3 sy"}, "", {0, -1, 0}},
        Case{"switching DSP in the middle loses the atoms before it",
             {{Step::START, 3}, {Step::FLOAT, 5}, {Step::SYMBOL, 0, "lost"}, {Step::DSP}, {Step::FLOAT, 7},
              {Step::FINISH}},
             {"f1 f7"}, ""},
        Case{"symbols stay symbols, the empty one too",
             {{Step::START, 3}, {Step::SYMBOL, 0, "12"}, {Step::SYMBOL, 0, ""}, {Step::FLOAT, 12}, {Step::FINISH}},
             {"s12 s f12"}, ""}),
    [](const ::testing::TestParamInfo<Case> &info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes an underscore. Descriptions that differ only in punctuation would therefore
        // clash.
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A start that fails must block the builder, and finishing must not unblock it; only a later
// successful start does.
TEST(BuilderAfterAFailedStart, RefusesAddsAndSendsNothingUntilAStartSucceeds)
{
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    ASSERT_GT(node.call_int("openPatch", {str("echo.pd"), str(patches)}), 0);
    while (node.call("has_message").as_bool())
        node.call("get_next");
    // Sends one good list first, so the builder still holds 0, 1, 2 when the next start fails; a
    // stale resend would then show up in the final comparison.
    node.call("start_message", {num(3)});
    for (int i = 0; i < 3; ++i)
        node.call("add_float", {Value(i)});
    ASSERT_EQ(node.call_int("finish_list", {str("echo")}), 0);
    // Room for 2^31 - 1 atoms is 32 GiB: more than the machine gives.
    if (node.call_int("start_message", {num(2147483647)}) != -1)
        GTEST_SKIP() << "the machine had room for 2^31 - 1 atoms";
    testing::internal::CaptureStderr();
    // All five adds and the symbol are refused although far fewer than 32 atoms are involved; the
    // message still names the old room, as the failed start did not change it.
    for (int i = 0; i < 5; ++i)
        node.call("add_float", {Value(i)});
    node.call("add_symbol", {str("x")});
    EXPECT_EQ(node.call_int("finish_list", {str("echo")}), -1);
    // Asked twice to show that the first failed finish does not clear the state.
    EXPECT_EQ(node.call_int("finish_list", {str("echo")}), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), refused("float", 32) + refused("float", 32) +
                                                          refused("float", 32) + refused("float", 32) +
                                                          refused("float", 32) + refused("symbol", 32));
    // A small start is enough to recover, and the 7 must arrive alone, without atoms from before.
    EXPECT_EQ(node.call_int("start_message", {num(1)}), 0);
    node.call("add_float", {Value(7.0)});
    EXPECT_EQ(node.call_int("finish_list", {str("echo")}), 0);
    std::vector<std::string> delivered;
    while (node.call("has_message").as_bool())
        delivered.push_back(describe(node.call("get_next").items()));
    // Just the lists sent before the failure and after the recovery; the two failed finishes add
    // nothing, not even an empty list.
    EXPECT_EQ(delivered, (std::vector<std::string>{"f0 f1 f2", "f7"}));
}
