// The device methods on a machine without sound devices: no JACK server to
// reach (and none started), no PulseAudio server, and ALSA without cards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <RtAudio.h>

#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::printed;
using vorn_test::str;

namespace {

class NoDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A server name nobody runs, rather than none: a "default" server of
        // another user of the machine must not be reached.
        const std::string none = "vorn-no-server-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", none.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("PULSE_SERVER", ("unix:/nonexistent/" + none).c_str(), 1);
        // RtAudio tries its back ends in turn and keeps the last when none has
        // devices; the node's, made the same way, must find what this one finds.
        RtAudio audio(RtAudio::UNSPECIFIED);
        api = RtAudio::getApiDisplayName(audio.getCurrentApi());
        count = audio.getDeviceCount();
    }
    std::string api;
    unsigned int count = 0;
};

TEST_F(NoDevices, ListsAreEmptyAndANamedStartStartsNothing)
{
    if (count != 0)
        GTEST_SKIP() << "this machine has " << count << " sound devices on " << api;
    EXPECT_EQ(api, "ALSA");

    Node node;
    node.call("set_verbose", {Value(true)});
    printed();
    EXPECT_TRUE(node.call("get_available_input_devices").items().empty());
    EXPECT_TRUE(node.call("get_available_output_devices").items().empty());
    EXPECT_TRUE(printed().empty());

    // The default device is id 0, which is no device: nothing is started.
    EXPECT_EQ(node.call_int("init_devices", {str("system"), str("")}), 1);
    EXPECT_EQ(printed(), std::vector<std::string>{"RtApiAlsa::getDeviceInfo: no devices found!"});
    EXPECT_TRUE(node.call("get_available_input_devices").items().empty());
    EXPECT_TRUE(node.call("get_available_output_devices").items().empty());
}

} // namespace
