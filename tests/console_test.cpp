// Pd's console lines on their way to the node's log, with the library's
// code linked into the test so that Pd can be made to print directly.
#include <gtest/gtest.h>

#include <string>

#include "m_pd.h"
#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::printed;

extern "C" {
void sys_lock(void);
void sys_unlock(void);
}

namespace {

// Writes text to Pd's console as Pd's objects do, under Pd's lock.
void pd_print(const std::string &text)
{
    sys_lock();
    startpost("%s", text.c_str());
    sys_unlock();
}

void pd_end_line()
{
    sys_lock();
    endpost();
    sys_unlock();
}

struct Verbose {
    Node node;
    Verbose()
    {
        node.call("set_verbose", {Value(true)});
        EXPECT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
        node.call("has_message");
        printed();
    }
};

} // namespace

TEST(Console, ALongLineArrivesInPiecesOf2047)
{
    Verbose v;
    const std::string text(3000, 'x');
    // Pd's post takes up to 998 bytes at a time; the pieces join into one line.
    for (size_t at = 0; at < text.size(); at += 998)
        pd_print(text.substr(at, 998));
    pd_end_line();
    v.node.call("has_message");
    EXPECT_EQ(printed(), (std::vector<std::string>{"VORN : " + text.substr(0, 2047), "VORN : " + text.substr(2047)}));
}

TEST(Console, AFragmentWaitsForTheRestOfItsLine)
{
    Verbose v;
    pd_print("first half, ");
    v.node.call("has_message");
    EXPECT_TRUE(printed().empty());
    pd_print("second half");
    pd_end_line();
    v.node.call("has_message");
    EXPECT_EQ(printed(), std::vector<std::string>{"VORN : first half, second half"});
}

TEST(Console, ErrorLinesAndEmptyLines)
{
    Verbose v;
    sys_lock();
    pd_error(nullptr, "something %s", "broke");
    post("%s", "");
    sys_unlock();
    v.node.call("has_message");
    EXPECT_EQ(printed(), (std::vector<std::string>{"VORN : error: something broke", "VORN : "}));
}

TEST(Console, NothingShowsOnAQuietNode)
{
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    sys_lock();
    pd_error(nullptr, "hidden");
    sys_unlock();
    node.call("has_message");
    const std::vector<std::string> lines = printed();
    // Only the two lines that bypass the gate when there is no device.
    for (const std::string &line : lines)
        EXPECT_EQ(line.rfind("VORN : ", 0), std::string::npos) << line;
}
