// Random scripts against the real library on the JACK test server, checked
// call by call against a model (script_driver.hpp); and the faults such
// scripts found, each kept as a case. The model counts on a fresh process:
// ctest runs every test in one of its own.
//
//   VORN_DRIVER_SEED=n    the seed (default 1)
//   VORN_DRIVER_STEPS=n   the calls to make (default 3000; a long run: 200000)
//   VORN_DRIVER_TRACE=1   every call on stderr as it is made
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "jack_recorder.hpp"
#include "script_driver.hpp"
#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::str;

namespace {

const std::string patches = VORN_TEST_PATCHES;

unsigned long long env_number(const char *name, unsigned long long fallback)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    return std::strtoull(text, nullptr, 10);
}

} // namespace

TEST(ScriptDriver, RandomScriptsAgreeWithTheModel)
{
    const unsigned long long seed = env_number("VORN_DRIVER_SEED", 1);
    const long long steps = static_cast<long long>(env_number("VORN_DRIVER_STEPS", 3000));
    // Said first, so that a crash still tells which script it was.
    std::printf("script driver: seed %llu, %lld calls\n", seed, steps);
    std::fflush(stdout);
    vorn_driver::Driver driver(seed, patches);
    const bool agreed = driver.run(steps) && driver.finish();
    const vorn_driver::Figures &f = driver.figures();
    std::printf("script driver: seed %llu: %lld calls (%lld with too few arguments), %lld lists checked, "
                "%lld clock answers checked, %lld atoms refused, %lld nodes made and %lld freed, %lld starts, "
                "%lld patches opened, %lld nodes made again for the last check\n",
                seed, f.calls, f.short_calls, f.lists_checked, f.answers_checked, f.refusals, f.nodes_made,
                f.nodes_freed, f.starts, f.patches_opened, f.restarts);
    EXPECT_TRUE(agreed) << driver.failure();
}

namespace {

struct StdinIdentity {
    bool open = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

StdinIdentity stdin_identity()
{
    struct stat st;
    StdinIdentity id;
    if (fstat(0, &st) == 0)
        id = {true, st.st_dev, st.st_ino};
    return id;
}

} // namespace

// Pd's editor socket starts out as descriptor 0, so stopping an editor that
// never started closes whatever the process has there.
TEST(ScriptDriverFaults, StopLeavesStandardInputAlone)
{
    struct Case {
        const char *what;
        const char *gui_path;
        bool start_first;
    };
    const Case cases[] = {
        {"a folder that does not exist, before any start", "/nonexistent/vorn-editor", false},
        {"a folder without the editor, after a start", "/tmp", true},
    };
    if (!stdin_identity().open)
        ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const StdinIdentity before = stdin_identity();
        Node node;
        if (c.start_first)
            node.call("init", {num(0), num(2), num(48000), num(256)});
        node.call("set_gui_path", {str(c.gui_path)});
        testing::internal::CaptureStderr();
        node.call("stop");
        testing::internal::GetCapturedStderr();
        const StdinIdentity after = stdin_identity();
        EXPECT_TRUE(after.open);
        EXPECT_TRUE(after.dev == before.dev && after.ino == before.ino);
        if (!after.open)
            ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
        vorn_test::printed();
    }
}

// Pd's audio settings are one per process: a second node's start must not
// change them under a stream that another node runs with its own.
TEST(ScriptDriverFaults, AStartKeepsAnotherNodesRunningStream)
{
    struct Case {
        const char *what;
        int inputs, outputs, rate;
    };
    const Case cases[] = {
        {"inputs that the stream has no buffer for", 2, 2, 48000},
        {"more outputs than the stream has", 0, 2, 48000},
        {"a rate of 0", 0, 1, 0},
        {"a negative rate", 0, 1, -48000},
        {"negative channel counts", -1, -1, 48000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Node playing;
        ASSERT_EQ(playing.call_int("init", {num(0), num(1), num(48000), num(256)}), 0);
        ASSERT_GT(playing.call_int("openPatch", {str("later.pd"), str(patches)}), 0);
        playing.call("streamstart");
        {
            Node other;
            testing::internal::CaptureStderr();
            other.call("init", {num(c.inputs), num(c.outputs), num(c.rate), num(256)});
            testing::internal::GetCapturedStderr();
            // A few periods of the running stream, and Pd's clock still goes.
            host::JackRecorder recorder({"vorn:outport 0"});
            recorder.record(0.1);
            other.call("start_message", {num(1)});
            other.call("add_float", {Value(3.0)});
            ASSERT_EQ(other.call_int("finish_list", {str("later")}), 0);
            bool answered = false;
            for (int i = 0; i < 1000 && !answered; ++i) {
                while (other.call("has_message").as_bool())
                    if (other.call("get_next").items().size() == 2)
                        answered = true;
                if (!answered)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(answered) << "the clock patch did not answer within 5 s";
            other.call("stop");
        }
        playing.call("stop");
        vorn_test::printed();
    }
}
