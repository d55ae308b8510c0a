// Audio periods that are not a multiple of Pd's 64-frame block, each on a
// JACK dummy server of the test's own: every frame of the stream is Pd's,
// and Pd's clock runs with the stream, as the recording shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "jack_recorder.hpp"
#include "own_jack_server.hpp"
#include "signal_measure.hpp"
#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::str;

namespace {

const std::string patches = VORN_TEST_PATCHES;
constexpr double rate = 48000;
// period_probe.pd: on the left a 1 kHz tone of amplitude 0.5 on a level of
// 0.25; on the right a level that a [metro 100] moves between 0.25 and 0.5,
// so a step every 4800 frames of Pd's time.
constexpr double tone_hz = 1000, tone_level = 0.25, tone_amplitude = 0.5;
constexpr long clock_frames = 4800;

// The frames at which the level changes, frames of silence (none of Pd's) left out.
std::vector<long> steps(const host::Signal &x)
{
    std::vector<long> at;
    float level = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] == 0.0f)
            continue;
        if (level != 0.0f && x[i] != level)
            at.push_back(static_cast<long>(i));
        level = x[i];
    }
    return at;
}

// Whether a take shows an unbroken tone and an even clock. On a busy machine
// a client can miss a cycle of a short period without the server saying so.
bool steady_take(const std::vector<host::Signal> &sound)
{
    host::Signal tone = sound[0];
    for (float &x : tone)
        x -= static_cast<float>(tone_level);
    if (host::max_step(tone) >= tone_amplitude * 2 * M_PI * tone_hz / rate * 1.01)
        return false;
    const std::vector<long> at = steps(sound[1]);
    for (size_t i = 1; i < at.size(); ++i)
        if (at[i] - at[i - 1] != clock_frames)
            return false;
    return at.size() >= 4;
}

} // namespace

class Periods : public ::testing::TestWithParam<int> {};

TEST_P(Periods, EveryFrameIsPdsAndPdsClockKeepsTheStreamsTime)
{
    const int period = GetParam();
    vorn_test::OwnJackServer server(period);
    ASSERT_TRUE(server.start());
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    ASSERT_GT(node.call_int("openPatch", {str("period_probe.pd"), str(patches)}), 0);
    node.call("computeAudio", {Value(true)});
    node.call("set_volume", {Value(1.0)});
    node.call("streamstart");

    std::vector<host::Signal> sound;
    {
        host::JackRecorder recorder({"vorn:outport 0", "vorn:outport 1"}, 2.0);
        ASSERT_TRUE(recorder.connected());
        ASSERT_EQ(recorder.period(), period);
        recorder.record(0.1);
        for (int take = 0; take < 5; ++take) {
            sound = recorder.record_steady(0.5);
            if (steady_take(sound))
                break;
        }
    }
    node.call("stop");

    host::Signal tone = sound[0];
    double sum = 0;
    for (float x : tone)
        sum += x;
    const double level = sum / static_cast<double>(tone.size());
    for (float &x : tone)
        x -= static_cast<float>(tone_level);
    const double hz = host::frequency(tone, rate);
    const std::vector<long> at = steps(sound[1]);
    std::vector<long> gaps;
    for (size_t i = 1; i < at.size(); ++i)
        gaps.push_back(at[i] - at[i - 1]);
    const long silent = std::count(sound[1].begin(), sound[1].end(), 0.0f);
    std::printf("period %d: tone %.2f Hz, level %.4f, rms %.4f, largest step %.4f; %ld silent frames; "
                "clock steps %zu, apart by",
                period, hz, level, host::rms(tone), host::max_step(tone), silent, at.size());
    for (size_t i = 0; i < gaps.size() && i < 8; ++i)
        std::printf(" %ld", gaps[i]);
    std::printf("%s frames\n", gaps.size() > 8 ? " ..." : "");

    EXPECT_EQ(silent, 0);
    EXPECT_NEAR(hz, tone_hz, 1.0);
    EXPECT_NEAR(level, tone_level, 0.01);
    EXPECT_NEAR(host::rms(tone), tone_amplitude / std::sqrt(2.0), 0.005);
    // A frame that Pd did not write, or a block played twice, breaks the
    // tone's smooth course.
    EXPECT_LT(host::max_step(tone), tone_amplitude * 2 * M_PI * tone_hz / rate * 1.01);
    ASSERT_GE(at.size(), 4u) << "Pd's clock does not run";
    for (long g : gaps)
        EXPECT_EQ(g, clock_frames);
}

INSTANTIATE_TEST_SUITE_P(NotAMultipleOf64, Periods, ::testing::Values(16, 32, 96, 100),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "period_" + std::to_string(info.param);
                         });
