// The node's audio callback called directly, as RtAudio calls it, with the
// library's code linked into the test: whole blocks of 64 frames go through
// Pd, and every output sample is scaled by the volume.
#include <gtest/gtest.h>

#include <vector>

#include "jack_env.hpp"
#include "m_pd.h"
#include "vorn.hpp"
#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::str;

namespace {

const std::string patches = VORN_TEST_PATCHES;
constexpr float untouched = 7.0f;

// A started node on the test's server (two output channels) whose stream is
// open but not running, so that only the test calls the callback.
struct Opened {
    Node node;
    explicit Opened(const char *patch = "tone.pd")
    {
        std::string error;
        EXPECT_TRUE(vorn_test::use_test_jack_server(&error)) << error;
        EXPECT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
        EXPECT_GT(node.call_int("openPatch", {str(patch), str(patches)}), 0);
        node.call("computeAudio", {Value(true)});
    }
    ~Opened() { node.call("stop"); }

    // Runs the callback on a buffer of frames stereo frames with a guard
    // after it; returns the Pd time it took, in frames.
    double run(std::vector<float> &buffer, unsigned int frames)
    {
        buffer.assign(frames * 2 + 16, untouched);
        const double before = clock_getlogicaltime();
        EXPECT_EQ(godot::Vorn::audioCallback(buffer.data(), nullptr, frames, 0.0, 0, node.user_data()), 0);
        return clock_gettimesince(before) * 48000.0 / 1000.0;
    }
};

} // namespace

TEST(AudioCallback, RunsWholeBlocksAndScalesEveryOutputSample)
{
    struct Case {
        unsigned int frames;
        unsigned int pd_frames;
    };
    const Case cases[] = {{256, 256}, {100, 64}, {63, 0}, {128, 128}, {1000, 960}};
    Opened o;
    o.node.call("set_volume", {Value(0.5)});
    std::vector<float> buffer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_NEAR(o.run(buffer, c.frames), c.pd_frames, 1e-3);
        for (unsigned int i = 0; i < c.frames * 2; ++i) {
            if (i < c.pd_frames * 2) {
                // The tone lies between -0.25 and 0.75 before the volume.
                EXPECT_GE(buffer[i], -0.125f - 1e-6f);
                EXPECT_LE(buffer[i], 0.375f + 1e-6f);
            } else {
                // Frames after the last whole block keep what they held, scaled.
                EXPECT_EQ(buffer[i], untouched * 0.5f) << i;
            }
        }
        for (unsigned int i = c.frames * 2; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], untouched) << "past the buffer at " << i;
    }
}

TEST(AudioCallback, TheVolumeIsAppliedAsGiven)
{
    Opened o("level.pd");
    std::vector<float> buffer;
    for (const float volume : {1.0f, -1.0f, 2.0f, 0.0f, 0.1f, 1e30f}) {
        o.node.call("set_volume", {Value(static_cast<double>(volume))});
        o.run(buffer, 128);
        for (unsigned int i = 0; i < 256; ++i)
            ASSERT_EQ(buffer[i], 0.25f * volume) << volume << " at " << i;
    }
}
