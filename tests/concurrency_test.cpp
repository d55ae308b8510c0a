// The script thread busy with every kind of call while the stream runs on
// the audio thread: run under ThreadSanitizer, any unguarded sharing of
// the node's state between the two shows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "jack_env.hpp"
#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::str;

TEST(Concurrency, TheScriptThreadWorksWhileTheStreamRuns)
{
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    ASSERT_GT(node.call_int("openPatch", {str("echo.pd"), str(VORN_TEST_PATCHES)}), 0);
    ASSERT_GT(node.call_int("openPatch", {str("audio_thread.pd"), str(VORN_TEST_PATCHES)}), 0);
    node.call("computeAudio", {Value(true)});
    node.call("streamstart");

    int sent = 0, received = 0, step = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        ++step;
        node.call("set_volume", {Value(0.001 * (step % 100))});
        node.call("start_message", {num(2)});
        node.call("add_float", {Value(static_cast<double>(step))});
        node.call("add_symbol", {str("x")});
        if (node.call_int("finish_list", {str("echo")}) == 0)
            ++sent;
        if (step % 20 == 0) {
            const long long id = node.call_int("openPatch", {str("binaural_chain.pd"), str(VORN_TEST_PATCHES)});
            node.call("closePatch", {num(id)});
        }
        while (node.call("has_message").as_bool()) {
            node.call("get_next");
            ++received;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    node.call("stop");
    // The audio thread's metro lists came too.
    EXPECT_GT(received, sent);
}
