// The node's audio callback called directly, as RtAudio calls it, with the
// library's code linked into the test: every frame goes through Pd in its
// blocks of 64, whatever the period, and every output sample is scaled by
// the volume.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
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
    explicit Opened(const char *patch = "tone.pd", int inputs = 0)
    {
        std::string error;
        EXPECT_TRUE(vorn_test::use_test_jack_server(&error)) << error;
        EXPECT_EQ(node.call_int("init", {num(inputs), num(2), num(48000), num(256)}), 0);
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

    // The same with a stereo input.
    void run(std::vector<float> &buffer, const std::vector<float> &input)
    {
        const unsigned int frames = static_cast<unsigned int>(input.size() / 2);
        buffer.assign(frames * 2 + 16, untouched);
        std::vector<float> in = input;
        EXPECT_EQ(godot::Vorn::audioCallback(buffer.data(), in.data(), frames, 0.0, 0, node.user_data()), 0);
    }
};

} // namespace

TEST(AudioCallback, EveryFrameIsPdsAndEveryOutputSampleScaled)
{
    // Over whole cycles of the period against Pd's block (the frames add up
    // to whole blocks), Pd's time is the stream's; its output lags by `lag`
    // frames of silence, none at a multiple of 64.
    struct Case {
        unsigned int frames;
        unsigned int calls;
        unsigned int lag;
    };
    const Case cases[] = {{256, 2, 0}, {128, 3, 0}, {100, 16, 60}, {63, 64, 63}, {16, 8, 48}, {1000, 8, 56}};
    std::vector<float> buffer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        Opened o("level.pd");
        o.node.call("set_volume", {Value(0.5)});
        double pd_frames = 0;
        for (unsigned int call = 0; call < c.calls; ++call) {
            pd_frames += o.run(buffer, c.frames);
            for (unsigned int i = 0; i < c.frames * 2; ++i) {
                const bool lagging = call * c.frames + i / 2 < c.lag;
                ASSERT_EQ(buffer[i], lagging ? 0.0f : 0.25f * 0.5f) << "call " << call << ", sample " << i;
            }
            for (unsigned int i = c.frames * 2; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], untouched) << "past the buffer at " << i;
        }
        EXPECT_NEAR(pd_frames, c.frames * c.calls, 1e-3);
    }
}

TEST(AudioCallback, TheInputReachesPdInStepWithTheOutput)
{
    // through.pd plays its input. Frame f of the stream carries f + 1 on the
    // left and -(f + 1) on the right, so what comes out shows which input
    // frame each output frame was made from: frames lost or played twice,
    // and the lag. Only a period longer than those before may add silence.
    struct Case {
        std::vector<unsigned int> periods;
        // The lag the first period sets, and the one at the end.
        unsigned int lag, last_lag;
    };
    const Case cases[] = {
        {{256, 256, 128, 64}, 0, 0},
        {{100, 100, 100, 100, 100, 100}, 60, 60},
        {{16, 16, 16, 16, 16, 16, 16, 16, 16}, 48, 48},
        {{63, 63, 63, 63}, 63, 63},
        // 51 frames leave 63 waiting: more than the lag of 60, which grows to 63.
        {{100, 100, 100, 16, 16, 51, 256, 17, 1000}, 60, 63},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.periods.front());
        Opened o("through.pd", 2);
        o.node.call("set_volume", {Value(1.0)});
        std::vector<float> heard, buffer;
        unsigned int sent = 0;
        for (const unsigned int frames : c.periods) {
            std::vector<float> input;
            for (unsigned int f = 0; f < frames; ++f, ++sent)
                input.insert(input.end(), {static_cast<float>(sent + 1), -static_cast<float>(sent + 1)});
            o.run(buffer, input);
            heard.insert(heard.end(), buffer.begin(), buffer.begin() + frames * 2);
            for (unsigned int i = frames * 2; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], untouched) << "past the buffer at " << i;
        }
        unsigned int played = 0;
        for (size_t f = 0; f < heard.size() / 2; ++f) {
            const bool silent = heard[2 * f] == 0.0f && heard[2 * f + 1] == 0.0f;
            if (silent && (f < c.lag || (c.last_lag > c.lag && played > 0)))
                continue;
            ASSERT_LT(played, sent);
            ASSERT_EQ(heard[2 * f], static_cast<float>(played + 1)) << "frame " << f;
            ASSERT_EQ(heard[2 * f + 1], -static_cast<float>(played + 1)) << "frame " << f;
            ++played;
        }
        // What has not come out waits in the node: at most 63 frames.
        EXPECT_EQ(sent - played, c.last_lag);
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

TEST(AudioCallback, OneStreamAtATimeRunsPd)
{
    // Pd's sound is the second node's patch, whichever stream plays it.
    auto first = std::make_unique<Opened>("probe.pd");
    Opened second("level.pd");
    first->node.call("set_volume", {Value(1.0)});
    second.node.call("set_volume", {Value(1.0)});
    std::vector<float> buffer;
    // The first callback to find Pd free takes it; the other stream plays
    // silence, and Pd's time does not move for it.
    EXPECT_NEAR(first->run(buffer, 256), 256, 1e-3);
    EXPECT_EQ(buffer[0], 0.25f);
    EXPECT_EQ(second.run(buffer, 256), 0.0);
    for (unsigned int i = 0; i < 512; ++i)
        ASSERT_EQ(buffer[i], 0.0f) << i;
    EXPECT_EQ(buffer[512], untouched);
    // Once the stream that ran Pd closes, the other takes over (the stop
    // switched Pd's DSP off).
    first.reset();
    second.node.call("computeAudio", {Value(true)});
    EXPECT_NEAR(second.run(buffer, 256), 256, 1e-3);
    EXPECT_EQ(buffer[511], 0.25f);
}

TEST(AudioCallback, AVolumeThatIsNoFiniteNumberIsRefused)
{
    Opened o("level.pd");
    o.node.call("set_volume", {Value(0.5)});
    vorn_test::printed();
    std::vector<float> buffer;
    // 1e39 is beyond float's range: infinity once narrowed.
    for (const double volume : {std::nan(""), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1e39, -1e300}) {
        SCOPED_TRACE(volume);
        o.node.call("set_volume", {Value(volume)});
        EXPECT_EQ(vorn_test::printed(), std::vector<std::string>{"Vorn.set_volume: the volume must be a finite number"});
        o.run(buffer, 128);
        for (unsigned int i = 0; i < 256; ++i)
            ASSERT_EQ(buffer[i], 0.25f * 0.5f) << i;
    }
    // The largest float is still a volume, and so is what rounds to it.
    o.node.call("set_volume", {Value(3.4028235e38)});
    EXPECT_TRUE(vorn_test::printed().empty());
    o.run(buffer, 128);
    EXPECT_EQ(buffer[0], 0.25f * std::numeric_limits<float>::max());
}
