// The node's stream on a real audio server (JACK's dummy driver), recorded by
// a client of the test's own: what the node plays, and how start and stop
// move the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "jack_env.hpp"
#include "jack_recorder.hpp"
#include "signal_measure.hpp"
#include "vorn_host.hpp"

using host::Value;
using host::JackRecorder;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::printed;
using vorn_test::str;

namespace {

const std::string patches = VORN_TEST_PATCHES;
// One JACK port per output channel, left at index 0. The recorder's signals come back in the order
// of this list.
const std::vector<std::string> outputs = {"vorn:outport 0", "vorn:outport 1"};

// A fatal failure in SetUp makes googletest skip the test body, so no node is started without the
// test server.
class Stream : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(vorn_test::use_test_jack_server(&error)) << error;
    }
};

// The 0.0 start value makes the sum run in double. An empty signal would give 0/0, a NaN, which
// fails the comparisons made with it.
double mean(const host::Signal &x) { return std::accumulate(x.begin(), x.end(), 0.0) / x.size(); }

// A node playing tone.pd (1 kHz at amplitude 0.5 on a level of 0.25).
struct Playing {
    Node node;
    // No volume is set here, which SilentUntilAVolumeIsSet depends on. The checks are EXPECT
    // because googletest's ASSERT returns from the function and cannot be used in a constructor.
    // The closing printed() throws the setup's lines away, so a test's first printed() holds its
    // own lines alone.
    explicit Playing(bool verbose = false)
    {
        node.call("set_verbose", {Value(verbose)});
        EXPECT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
        EXPECT_GT(node.call_int("openPatch", {str("tone.pd"), str(patches)}), 0);
        node.call("computeAudio", {Value(true)});
        node.call("streamstart");
        printed();
    }
    // The body runs before the node member is destroyed, so the stream is stopped while its node
    // still exists.
    ~Playing() { node.call("stop"); }
    std::vector<host::Signal> record(double seconds = 0.25)
    {
        // A new recorder for every recording connects to the ports that exist at that moment, so
        // this also works after a stop and a new start.
        JackRecorder recorder(outputs);
        EXPECT_TRUE(recorder.connected());
        return recorder.record_steady(seconds);
    }
};

} // namespace

TEST_F(Stream, SilentUntilAVolumeIsSet)
{
    Playing p;
    // The patch is open and signal processing is on, so the missing volume alone accounts for the
    // silence. It must be exact zero, not merely quiet.
    for (const host::Signal &channel : p.record())
        EXPECT_EQ(host::peak(channel), 0.0);
}

TEST_F(Stream, PlaysThePatchAtTheVolumeAsked)
{
    struct Case {
        double volume;
    };
    Playing p;
    // All four volumes are set on the same running stream. At 2.0 the signal swings from -0.5 to
    // 1.5, so clipping at 1 would pull both the level and the tone below what is expected.
    for (const double volume : {1.0, 0.5, -1.0, 2.0}) {
        SCOPED_TRACE(volume);
        p.node.call("set_volume", {Value(volume)});
        for (const host::Signal &channel : p.record()) {
            // The level shows the gain and its sign; the tone its frequency.
            EXPECT_NEAR(mean(channel), 0.25 * volume, 0.01 * std::abs(volume));
            // The expected level is taken off first, because it would count in the RMS: at volume
            // 1 level and tone together give 0.433, the tone alone 0.354.
            host::Signal tone = channel;
            for (float &x : tone)
                x -= static_cast<float>(0.25 * volume);
            // A sine's RMS is its amplitude over the square root of 2. It carries no sign, hence
            // the absolute volume.
            EXPECT_NEAR(host::rms(tone), 0.5 / std::sqrt(2.0) * std::abs(volume), 0.01);
            EXPECT_NEAR(host::frequency(tone, 48000), 1000.0, 2.0);
        }
    }
}

TEST_F(Stream, SignalProcessingOffIsSilence)
{
    Playing p;
    p.node.call("set_volume", {Value(1.0)});
    p.node.call("computeAudio", {Value(false)});
    // This recording is thrown away: its 2400 frames, about nine periods of 256, let sound from
    // before the switch pass, which would spoil the exact zero below.
    p.record(0.05);
    for (const host::Signal &channel : p.record())
        EXPECT_EQ(host::peak(channel), 0.0);
    p.node.call("computeAudio", {Value(true)});
    p.record(0.05);
    // Level and tone together have an RMS of about 0.43 at volume 1, so 0.3 tells sound from
    // silence with room to spare.
    for (const host::Signal &channel : p.record())
        EXPECT_GT(host::rms(channel), 0.3);
}

TEST_F(Stream, StopEndsTheStreamAndAStartBringsItBack)
{
    Playing p;
    p.node.call("set_volume", {Value(1.0)});
    EXPECT_EQ(JackRecorder::ports("^vorn:outport").size(), 2u);
    p.node.call("stop");
    EXPECT_TRUE(JackRecorder::ports("^vorn:").empty());
    printed();
    // Stop closed the stream, so streamstart has nothing to start and just reports it. An init
    // must come first.
    p.node.call("streamstart");
    EXPECT_EQ(printed(), std::vector<std::string>{"RtApi:: a stream is not open!"});

    // Neither the patch nor the volume is set again, so the sound recorded below shows that both
    // outlive a stop.
    EXPECT_EQ(p.node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    p.node.call("streamstart");
    p.node.call("computeAudio", {Value(true)});
    for (const host::Signal &channel : p.record())
        EXPECT_GT(host::rms(channel), 0.3);
}

TEST_F(Stream, AVerboseStartWritesThreeLines)
{
    struct Case {
        int inputs, outputs;
        std::vector<std::string> lines;
    };
    // Counts above what the device has are cut down, 8 to 2. With no outputs RtAudio refuses to
    // open a stream, yet init still returns 0 and ends with "Initialized", so neither tells
    // whether a stream is open.
    const Case cases[] = {
        {0, 2, {"VORN : Output channels = 2", "VORN : Input channels = 0", "VORN : Initialized"}},
        {8, 8, {"VORN : Output channels = 2", "VORN : Input channels = 2", "VORN : Initialized"}},
        {2, 0,
         {"VORN : Output channels = 0", "VORN : Input channels = 2",
          "RtApi::openStream: a non-NULL output StreamParameters structure cannot have an nChannels value less than one.",
          "VORN : Initialized"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inputs);
        Node node;
        node.call("set_verbose", {Value(true)});
        printed();
        EXPECT_EQ(node.call_int("init", {num(c.inputs), num(c.outputs), num(48000), num(256)}), 0);
        EXPECT_EQ(printed(), c.lines);
        node.call("stop");
    }
}

TEST_F(Stream, ANegativeChannelCountOpensNoStream)
{
    Node node;
    node.call("set_verbose", {Value(true)});
    printed();
    EXPECT_EQ(node.call_int("init", {num(-1), num(2), num(48000), num(256)}), 0);
    const std::vector<std::string> lines = printed();
    ASSERT_GE(lines.size(), 3u);
    // -1 read as an unsigned 32-bit number is 4294967295. It is printed as such, not cut down to
    // the device's 2.
    EXPECT_EQ(lines[1], "VORN : Input channels = 4294967295");
    EXPECT_EQ(lines.back(), "VORN : Initialized");
    EXPECT_TRUE(JackRecorder::ports("^vorn:").empty());
}

TEST_F(Stream, ARateTheServerDoesNotRunIsRefused)
{
    Node node;
    printed();
    // The result is 0 even for a refused rate; the printed line and the absent ports are what show
    // the refusal.
    EXPECT_EQ(node.call_int("init", {num(0), num(2), num(44100), num(256)}), 0);
    const std::vector<std::string> lines = printed();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("44100"), std::string::npos) << lines[0];
    EXPECT_TRUE(JackRecorder::ports("^vorn:").empty());
}

TEST_F(Stream, ASecondStartKeepsTheOpenStream)
{
    Playing p(true);
    p.node.call("set_volume", {Value(1.0)});
    testing::internal::CaptureStderr();
    // More channels asked for while the stream runs: it keeps its two.
    EXPECT_EQ(p.node.call_int("init", {num(0), num(1), num(48000), num(512)}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Pd: unsubscribe: ignoring duplicate source\n"), std::string::npos);
    const std::vector<std::string> lines = printed();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RtApi::openStream: a stream is already open!"), lines.end());
    // The line gives the running stream's 2 outputs, not the 1 passed to init.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "VORN : Output channels = 2"), lines.end());
    for (const host::Signal &channel : p.record())
        EXPECT_GT(host::rms(channel), 0.3);
}

TEST_F(Stream, StartingAndStoppingTwice)
{
    Playing p(true);
    testing::internal::CaptureStderr();
    // Playing has already started the stream, so this is the second start.
    p.node.call("streamstart");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed(), std::vector<std::string>{"VORN : Stream started"});
    p.node.call("stop");
    EXPECT_EQ(printed(), std::vector<std::string>{"VORN : Stopped"});
    testing::internal::CaptureStderr();
    p.node.call("stop");
    testing::internal::GetCapturedStderr();
    // A stop without a stream adds RtAudio's complaint but still reports "Stopped". Playing's
    // destructor then stops a third time.
    EXPECT_EQ(printed(), (std::vector<std::string>{"RtApi:: a stream is not open!", "VORN : Stopped"}));
}

TEST_F(Stream, ASecondNodesStartKeepsTheRunningStreamsSettings)
{
    Playing first;
    first.node.call("set_volume", {Value(1.0)});
    Node second;
    second.call("set_verbose", {Value(true)});
    printed();
    // More channels than the running stream has: Pd keeps the stream's.
    EXPECT_EQ(second.call_int("init", {num(2), num(2), num(44100), num(256)}), 0);
    const std::vector<std::string> lines = printed();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "VORN : Output channels = 2");
    // The running stream was opened with no inputs, so 0 is reported although 2 were asked for.
    EXPECT_EQ(lines[1], "VORN : Input channels = 0");
    for (const host::Signal &channel : first.record())
        EXPECT_GT(host::rms(channel), 0.3);
    second.call("stop");
}

TEST_F(Stream, SeveralPlayingNodesRunPdOnce)
{
    // Three nodes with running streams: Pd's sound is heard once, its time
    // runs at one stream's rate, and each list it sends arrives once.
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 3; ++i) {
        nodes.push_back(std::make_unique<Node>());
        ASSERT_EQ(nodes.back()->call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
        nodes.back()->call("set_volume", {Value(1.0)});
        nodes.back()->call("streamstart");
    }
    Node &newest = *nodes.back();
    ASSERT_GT(newest.call_int("openPatch", {str("period_probe.pd"), str(patches)}), 0);
    ASSERT_GT(newest.call_int("openPatch", {str("ticks.pd"), str(patches)}), 0);
    newest.call("computeAudio", {Value(true)});

    std::vector<std::string> ports[2];
    // JACK keeps client names unique by adding a suffix, which the pattern allows for. The last
    // character of a port name is its channel, 0 or 1, and picks the list.
    for (const std::string &port : JackRecorder::ports("^vorn[^:]*:outport"))
        ports[port.back() - '0'].push_back(port);
    ASSERT_EQ(ports[0].size(), 3u);
    std::vector<std::string> sources = ports[0];
    // Three left ports, then three right ones: s / 3 below turns source 2 into channel 0 and
    // source 3 into channel 1.
    sources.insert(sources.end(), ports[1].begin(), ports[1].end());
    std::vector<host::Signal> sound;
    {
        JackRecorder recorder(sources);
        ASSERT_TRUE(recorder.connected());
        recorder.record(0.05);
        // Lists queued before the recording are dropped, so that the ticks counted later belong to
        // it.
        while (newest.call("has_message").as_bool())
            newest.call("get_next");
        sound = recorder.record_steady(0.5);
    }
    // What reaches the speakers: the sum of the streams.
    host::Signal heard[2] = {host::Signal(sound[0].size()), host::Signal(sound[0].size())};
    for (size_t s = 0; s < sources.size(); ++s)
        for (size_t i = 0; i < sound[s].size(); ++i)
            heard[s / 3][i] += sound[s][i];
    // If all three streams carried Pd's sound, the sum would be 0.75.
    EXPECT_NEAR(mean(heard[0]), 0.25, 0.01);
    std::vector<long> steps;
    for (size_t i = 1; i < heard[1].size(); ++i)
        if (heard[1][i] != heard[1][i - 1])
            steps.push_back(static_cast<long>(i));
    ASSERT_GE(steps.size(), 4u);
    // 4800 frames are 100 ms at 48 kHz. Were Pd's time driven by all three streams, the steps
    // would come about 1600 frames apart.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i] - steps[i - 1], 4800) << i;

    std::vector<double> ticks;
    while (newest.call("has_message").as_bool())
        ticks.push_back(newest.call("get_next").items().at(1).as_real());
    std::printf("3 playing nodes: level heard %.4f, clock steps %zu, first apart by %ld frames; %zu ticks\n",
                mean(heard[0]), steps.size(), steps.size() > 1 ? steps[1] - steps[0] : 0L, ticks.size());
    // These two queues have not been read since the nodes were made, so a list delivered to either
    // at any point would show here.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_FALSE(nodes[i]->call("has_message").as_bool()) << i;
    // About one tick per 100 ms of the half second recorded, each once.
    EXPECT_GE(ticks.size(), 4u);
    // Ticks delivered three times over would number about 15.
    EXPECT_LE(ticks.size(), 8u);
    // A repeated tick would differ by 0 from the one before, a lost one by 2.
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i], ticks[i - 1] + 1) << i;
    for (auto &node : nodes)
        node->call("stop");
}
