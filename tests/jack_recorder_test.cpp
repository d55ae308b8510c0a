// The test run's JACK server and the recorder, proved without libvorn: a
// client of known tones is recorded and measured, and RtAudio is shown to
// reach the server the way the node's stream does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <RtAudio.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include "jack_env.hpp"
#include "jack_recorder.hpp"
#include "signal_measure.hpp"

using host::JackRecorder;
using host::Signal;

namespace {

constexpr double pi = 3.14159265358979323846;

struct Tone {
    const char *port;
    double frequency;
    double amplitude; // negative: the tone upside down
};

// A JACK client that plays one tone per output port, all in phase.
class ToneSource {
public:
    // Ports, sample rate and callbacks are all set up before jack_activate, because from then on
    // JACK may call process on its own thread, which reads them without a lock.
    explicit ToneSource(std::vector<Tone> tones_) : tones(std::move(tones_))
    {
        jack_status_t status{};
        // With JackNoStartServer the open fails when no server is running, instead of launching
        // one.
        client = jack_client_open("vorn-tone", JackNoStartServer, &status);
        if (!client)
            throw std::runtime_error("cannot open the tone client");
        rate = jack_get_sample_rate(client);
        for (const Tone &tone : tones)
            outputs.push_back(jack_port_register(client, tone.port, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        jack_set_process_callback(client, &ToneSource::process, this);
        jack_on_shutdown(client, [](void *self) { static_cast<ToneSource *>(self)->gone.store(true); }, this);
        jack_activate(client);
    }
    ToneSource(const ToneSource &) = delete;
    ToneSource &operator=(const ToneSource &) = delete;
    ~ToneSource()
    {
        // As the recorder does: closing after the server has gone can hang.
        if (gone.load())
            return;
        jack_deactivate(client);
        jack_client_close(client);
    }

    // Asks JACK for the full "client:port" name, as the client part may differ from the requested
    // one when that is already taken.
    std::string port(size_t i) const { return jack_port_name(outputs[i]); }

    // Returns once every period the server processes from now on is silent.
    void silence()
    {
        playing.store(false);
        // With seen = 10, the period under way may still play and brings the count to 11. The next
        // one begins after the store, reads false and brings it to 12, which ends the wait.
        const unsigned seen = cycles.load();
        // The period under way may have begun before the store; the one after cannot.
        while (cycles.load() < seen + 2) {
            // Without a server the count stands still, so the loop would never end.
            if (gone.load())
                throw std::runtime_error("the JACK server went away");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    static int process(jack_nframes_t frames, void *self)
    {
        auto *me = static_cast<ToneSource *>(self);
        // Read once per period, so a period is either tone on all ports or silence on all ports.
        const bool on = me->playing.load();
        for (size_t p = 0; p < me->outputs.size(); ++p) {
            auto *out = static_cast<float *>(jack_port_get_buffer(me->outputs[p], frames));
            const Tone &tone = me->tones[p];
            for (jack_nframes_t i = 0; i < frames; ++i) {
                // Time runs on from the frames of earlier periods, so the sine has no jump at a
                // period's edge. All ports use the same t, which keeps them in phase.
                const double t = static_cast<double>(me->frame + i) / me->rate;
                out[i] = on ? static_cast<float>(tone.amplitude * std::sin(2 * pi * tone.frequency * t)) : 0.0f;
            }
        }
        // Advances once after all ports are filled, and during silence too.
        me->frame += frames;
        // Counted after the buffers are written, so silence() waits for finished periods.
        me->cycles.fetch_add(1);
        return 0;
    }

    std::vector<Tone> tones;
    jack_client_t *client = nullptr;
    std::vector<jack_port_t *> outputs;
    double rate = 0;
    unsigned long long frame = 0;
    std::atomic<bool> playing{true};
    std::atomic<unsigned> cycles{0};
    // Set from JACK's shutdown callback and read by the destructor and silence(), hence atomic.
    std::atomic<bool> gone{false};
};

// Sorts its own copy, so port lists can be compared whatever order JACK returns them in.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

bool contains(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TEST(JackServer, IsTheTestRunsDummyServer)
{
    const char *chosen = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen, vorn_test::jack_server_name());

    // Records nothing; it is a client without sources, opened to ask the server for its rate and
    // period.
    JackRecorder recorder({});
    EXPECT_EQ(recorder.sample_rate(), 48000);
    EXPECT_EQ(recorder.period(), 256);
    EXPECT_EQ(sorted(JackRecorder::ports("^system:")),
              (std::vector<std::string>{"system:capture_1", "system:capture_2", "system:playback_1",
                                        "system:playback_2"}));
}

TEST(JackRecorder, MeasuresEachSourceOnItsOwnChannel)
{
    // The tones "a" and "b" share a frequency and differ in size and sign, while "c" has another
    // frequency, so each channel can be told from the others.
    const std::vector<Tone> tones = {{"a", 1000, 0.25}, {"b", 1000, -0.125}, {"c", 250, 0.5}};
    ToneSource source(tones);
    // Connected out of order, so that a channel mix-up shows.
    const std::vector<size_t> order = {2, 0, 1};
    std::vector<std::string> sources;
    for (size_t i : order)
        sources.push_back(source.port(i));
    JackRecorder recorder(sources);
    ASSERT_TRUE(recorder.connected());
    // The order puts "c" on channel 0, "a" on 1 and "b" on 2, so source port 0 must lead to the
    // recorder's port 1.
    EXPECT_TRUE(contains(JackRecorder::connections(source.port(0)), recorder.port_names()[1]));

    const std::vector<Signal> sound = recorder.record_steady(0.5);
    ASSERT_EQ(sound.size(), order.size());
    for (size_t c = 0; c < order.size(); ++c) {
        const Tone &tone = tones[order[c]];
        SCOPED_TRACE(std::string("channel of port ") + tone.port);
        // 0.5 seconds at 48000 frames per second.
        ASSERT_EQ(sound[c].size(), 24000u);
        const double amplitude = std::fabs(tone.amplitude);
        EXPECT_NEAR(host::frequency(sound[c], recorder.sample_rate()), tone.frequency, 0.5);
        // A sine's RMS is its amplitude divided by the square root of 2: about 0.1768 for 0.25.
        EXPECT_NEAR(host::rms(sound[c]), amplitude / std::sqrt(2.0), 1e-4);
        EXPECT_NEAR(host::peak(sound[c]), amplitude, 1e-4);
        // Whole and in order: no period lost, repeated or left unwritten.
        EXPECT_LE(host::max_step(sound[c]), amplitude * 2 * pi * tone.frequency / 48000 * 1.001);
    }
    // Sample for sample together: "b" is -0.5 times "a", "c" is unlike "a".
    const host::GainFit b_on_a = host::fit_gain(sound[2], sound[1]);
    EXPECT_NEAR(b_on_a.gain, -0.5, 1e-5);
    EXPECT_LT(b_on_a.residual_rms, 1e-5);
    // Half a second holds 125 whole cycles of 250 Hz and 500 of 1000 Hz, over which the two sines
    // cancel out, so the best gain is close to 0.
    EXPECT_NEAR(host::best_gain(sound[0], sound[1]), 0.0, 1e-3);

    source.silence();
    // The recorder is still connected, so it takes 0.25 * 48000 = 12000 frames. The peak can be
    // compared with exactly 0 because the source now writes plain zeros.
    for (const Signal &channel : recorder.record(0.25)) {
        EXPECT_EQ(channel.size(), 12000u);
        EXPECT_EQ(host::peak(channel), 0.0);
    }
    EXPECT_THROW(recorder.record(10.5), std::invalid_argument);
}

TEST(JackRecorder, ReportsSourcesItCannotConnect)
{
    ToneSource source({{"a", 1000, 0.25}});
    struct Case {
        std::vector<std::string> sources;
        bool connected;
    };
    // One source that fails is enough for connected() to be false, even when the others were
    // joined, as the third case shows.
    const Case cases[] = {
        {{source.port(0)}, true},
        {{"nobody:out"}, false},
        {{source.port(0), "nobody:out"}, false},
        {{"system:playback_1"}, false}, // an input cannot feed another input
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sources.back());
        JackRecorder recorder(c.sources);
        EXPECT_EQ(recorder.connected(), c.connected);
    }
    EXPECT_TRUE(JackRecorder::ports("^nobody:").empty());
    EXPECT_TRUE(JackRecorder::connections("nobody:out").empty());
}

TEST(RtAudioOnJack, SeesTheServerAsOneSystemDevice)
{
    RtAudio audio;
    ASSERT_EQ(audio.getCurrentApi(), RtAudio::UNIX_JACK);
    ASSERT_EQ(audio.getDeviceCount(), 1u);
    const RtAudio::DeviceInfo info = audio.getDeviceInfo(0);
    EXPECT_EQ(info.name, "system");
    EXPECT_EQ(info.inputChannels, 2u);
    EXPECT_EQ(info.outputChannels, 2u);
    EXPECT_EQ(info.preferredSampleRate, 48000u);
}

namespace {

// Channel 0 a 1 kHz tone at 0.25, channel 1 the same upside down.
int probe_callback(void *output, void *, unsigned int frames, double, RtAudioStreamStatus, void *user)
{
    // The user pointer is the running frame count kept by the test, which carries the sine's phase
    // from one callback to the next.
    auto *frame = static_cast<unsigned long long *>(user);
    auto *out = static_cast<float *>(output);
    for (unsigned int i = 0; i < frames; ++i) {
        const float v = static_cast<float>(0.25 * std::sin(2 * pi * 1000.0 * static_cast<double>(*frame + i) / 48000));
        // The samples are interleaved, left and right in turn: frame 3 goes to out[6] and out[7].
        out[2 * i] = v;
        out[2 * i + 1] = -v;
    }
    *frame += frames;
    return 0;
}

} // namespace

TEST(RtAudioOnJack, AStreamPlaysThroughPortsNamedAfterItAtTheServersPeriod)
{
    RtAudio audio;
    ASSERT_EQ(audio.getCurrentApi(), RtAudio::UNIX_JACK);
    RtAudio::StreamParameters out;
    out.deviceId = audio.getDefaultOutputDevice();
    out.nChannels = 2;
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_MINIMIZE_LATENCY;
    options.streamName = "vorn-probe";
    // openStream writes the size really used back into this variable. A JACK client runs at the
    // server's period, so the 1024 asked for comes back as 256.
    unsigned int frames = 1024;
    unsigned long long frame = 0;
    audio.openStream(&out, nullptr, RTAUDIO_FLOAT32, 48000, &frames, &probe_callback, &frame, &options);
    EXPECT_EQ(frames, 256u);
    EXPECT_EQ(sorted(JackRecorder::ports("^vorn-probe:")),
              (std::vector<std::string>{"vorn-probe:outport 0", "vorn-probe:outport 1"}));
    audio.startStream();
    // Nothing here connects the ports, so these links are RtAudio's own, and they are checked
    // before the recorder adds its connections.
    EXPECT_EQ(JackRecorder::connections("vorn-probe:outport 0"), std::vector<std::string>{"system:playback_1"});
    EXPECT_EQ(JackRecorder::connections("vorn-probe:outport 1"), std::vector<std::string>{"system:playback_2"});

    // Outlives the block below, which closes the recorder while the stream is still running and
    // keeps the samples for the checks.
    std::vector<Signal> sound;
    {
        JackRecorder recorder({"vorn-probe:outport 0", "vorn-probe:outport 1"});
        ASSERT_TRUE(recorder.connected());
        sound = recorder.record_steady(0.5);
    }
    audio.abortStream(); // RtAudio's JACK stopStream can miss its wake-up and hang
    audio.closeStream();

    ASSERT_EQ(sound.size(), 2u);
    EXPECT_NEAR(host::frequency(sound[0], 48000), 1000.0, 0.5);
    EXPECT_NEAR(host::rms(sound[0]), 0.25 / std::sqrt(2.0), 1e-4);
    // Channel 1 is the negated channel 0 in every frame, so the gain is -1 only if both were
    // recorded in step.
    EXPECT_NEAR(host::best_gain(sound[1], sound[0]), -1.0, 1e-6);
    EXPECT_LE(host::max_step(sound[0]), 0.25 * 2 * pi * 1000 / 48000 * 1.001);
}
