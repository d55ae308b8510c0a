// The node's device methods on a real JACK server: devices of the test's own
// (small clients with ports), the lists, and starts on named devices, with
// the stream's real connections showing which devices a start chose.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <RtAudio.h>
#include <jack/jack.h>

#include "jack_env.hpp"
#include "jack_recorder.hpp"
#include "vorn_host.hpp"

using host::JackRecorder;
using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::printed;
using vorn_test::str;

namespace {

const std::string too_many_channels =
    "RtApi::openStream: a non-NULL output StreamParameters structure cannot have an nChannels value less than one.";
const std::string already_open = "RtApi::openStream: a stream is already open!";

// Whether the server could not reach a client of this process while it
// opened: libjack names a client's socket after the client alone, the same
// for every server of the machine, so another test run opening a client of
// the same name (RtAudio opens "RtApiJackCount" and "RtApiJackInfo" at every
// device query) at that moment makes the open fail. The server's log says so.
class ServerLog {
public:
    ServerLog() : path(std::string(std::getenv("VORN_JACK_DIR") ? std::getenv("VORN_JACK_DIR") : "") + "/jackd.log")
    {
        start = size();
    }
    bool shows_lost_client() const
    {
        std::ifstream file(path);
        file.seekg(start);
        std::string line;
        while (std::getline(file, line))
            if (line.rfind("Cannot connect to client name", 0) == 0 ||
                line.rfind("NotifyAddClient new_client fails", 0) == 0)
                return true;
        return false;
    }

private:
    std::streamoff size() const
    {
        std::ifstream file(path, std::ios::ate);
        return file ? std::streamoff(file.tellg()) : 0;
    }
    std::string path;
    std::streamoff start;
};

// Runs a case, and again (up to 10 times in all) while it failed and the
// server lost a client meanwhile; the failures of the last run count. A case
// makes its node anew: a node made while its server could not be counted
// has fallen back to another audio back end.
void measured(const std::function<void()> &run)
{
    for (int attempt = 1;; ++attempt) {
        const ServerLog log;
        testing::TestPartResultArray results;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // The recorder's queries throw when their client cannot open.
            try {
                run();
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
        }
        bool failed = false;
        for (int i = 0; i < results.size(); ++i)
            failed = failed || results.GetTestPartResult(i).failed();
        if (failed && attempt < 10 && log.shows_lost_client())
            continue;
        for (int i = 0; i < results.size(); ++i) {
            const testing::TestPartResult &r = results.GetTestPartResult(i);
            if (r.failed())
                ADD_FAILURE_AT(r.file_name() ? r.file_name() : "?", r.line_number())
                    << r.message() << (attempt > 1 ? "\n(run " + std::to_string(attempt) + ")" : "");
        }
        return;
    }
}

// A device as RtAudio's JACK back end sees it: a client's output ports feed
// the node's inputs, its input ports take the node's outputs.
struct Device {
    std::string name;
    std::vector<std::string> sources; // its output ports: the node's input side
    std::vector<std::string> sinks;   // its input ports: the node's output side
};

// A JACK client under an exact name with ports and nothing behind them: a
// device to choose. Active, since JACK connects only active clients' ports,
// and with a process callback: a client without one takes no part in the
// server's cycle, and a stream connected to it is then never called.
class StubDevice {
public:
    StubDevice(const std::string &name, int outputs, int inputs)
    {
        jack_status_t status{};
        client = jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
        if (!client)
            throw std::runtime_error("cannot open the JACK client '" + name + "'");
        device.name = jack_get_client_name(client);
        auto add = [&](const char *prefix, unsigned long flags, int i) {
            const std::string port = prefix + std::to_string(i + 1);
            jack_port_t *p = jack_port_register(client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
            if (!p)
                throw std::runtime_error("cannot register " + port + " of '" + name + "'");
            return std::string(jack_port_name(p));
        };
        for (int i = 0; i < outputs; ++i)
            device.sources.push_back(add("out_", JackPortIsOutput, i));
        for (int i = 0; i < inputs; ++i)
            device.sinks.push_back(add("in_", JackPortIsInput, i));
        jack_set_process_callback(
            client, [](jack_nframes_t, void *) { return 0; }, nullptr);
        if (jack_activate(client) != 0)
            throw std::runtime_error("cannot activate '" + name + "'");
    }
    ~StubDevice() { close(); }
    StubDevice(const StubDevice &) = delete;
    StubDevice &operator=(const StubDevice &) = delete;
    void close()
    {
        if (!client)
            return;
        jack_deactivate(client);
        jack_client_close(client);
        client = nullptr;
    }
    Device device;

private:
    jack_client_t *client = nullptr;
};

std::vector<std::string> names(const Value &array)
{
    std::vector<std::string> out;
    for (const Value &item : array.items()) {
        EXPECT_EQ(item.type(), GODOT_VARIANT_TYPE_STRING);
        out.push_back(item.utf8());
    }
    return out;
}

// What RtAudio itself reports, asked from this process: the names of the
// devices with channels on the given side (every device without one), in
// id order.
std::vector<std::string> rtaudio_names(unsigned int RtAudio::DeviceInfo::*channels = nullptr)
{
    RtAudio audio(RtAudio::UNIX_JACK);
    std::vector<std::string> out;
    // Counted once: every count opens a client, which another test run may disturb.
    const unsigned int count = audio.getDeviceCount();
    for (unsigned int id = 0; id < count; ++id) {
        const RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
        if (!channels || info.*channels != 0)
            out.push_back(info.name);
    }
    return out;
}

bool contains(const std::vector<std::string> &list, const std::string &name)
{
    for (const std::string &item : list)
        if (item == name)
            return true;
    return false;
}

using Links = std::map<std::string, std::vector<std::string>>;

// Every port of the node's stream client and what it is connected to.
Links stream_links()
{
    Links links;
    for (const std::string &port : JackRecorder::ports("^vorn:"))
        links[port] = JackRecorder::connections(port);
    return links;
}

// The links of a stream on these devices: every port of the output device
// fed by one outport, every port of the input device feeding one inport.
Links links_to(const Device *in, const Device *out)
{
    Links links;
    if (out)
        for (size_t i = 0; i < out->sinks.size(); ++i)
            links["vorn:outport " + std::to_string(i)] = {out->sinks[i]};
    if (in)
        for (size_t i = 0; i < in->sources.size(); ++i)
            links["vorn:inport " + std::to_string(i)] = {in->sources[i]};
    return links;
}

// What a start on named devices shows: its verbose lines, and the stream's
// connections once it runs (no input device: no input side; no output
// device: no stream at all).
struct Outcome {
    unsigned int outputs, inputs;
    const Device *in, *out;
    std::string error; // RtAudio's line between the counts and "Initialized"
};

std::vector<std::string> start_lines(const Outcome &o)
{
    std::vector<std::string> lines = {"VORN : Output channels = " + std::to_string(o.outputs),
                                      "VORN : Input channels = " + std::to_string(o.inputs)};
    if (!o.error.empty())
        lines.push_back(o.error);
    lines.push_back("VORN : Initialized");
    return lines;
}

class Devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(vorn_test::use_test_jack_server(&error)) << error;
        system.name = "system";
        system.sources = JackRecorder::ports("^system:capture_");
        system.sinks = JackRecorder::ports("^system:playback_");
        ASSERT_EQ(system.sources.size(), 2u);
        ASSERT_EQ(system.sinks.size(), 2u);
        // Channel counts all different, so that a count tells the device.
        // RtAudio counts a device's ports by its name as an unanchored
        // pattern: no name here is part of another's port names.
        stubs.push_back(std::make_unique<StubDevice>("Stub Mic", 3, 0));
        stubs.push_back(std::make_unique<StubDevice>("Stub Speakers", 0, 4));
        stubs.push_back(std::make_unique<StubDevice>("Ger\u00e4t", 1, 3));
        stubs.push_back(std::make_unique<StubDevice>("Kopfh\u00f6rer \U0001F3A7", 0, 1));
        mic = &stubs[0]->device;
        speakers = &stubs[1]->device;
        geraet = &stubs[2]->device;
        phones = &stubs[3]->device;
        printed();
    }

    // Starts the node on the named devices and checks what the start shows.
    void start_on(Node &node, const std::string &in, const std::string &out, const Outcome &expected)
    {
        SCOPED_TRACE("init_devices(\"" + in + "\", \"" + out + "\")");
        node.call("set_verbose", {Value(true)});
        printed();
        EXPECT_EQ(node.call_int("init_devices", {str(in), str(out)}), 0);
        EXPECT_EQ(printed(), start_lines(expected));
        check_stream(node, expected);
    }

    // RtAudio connects the ports when the stream starts.
    void check_stream(Node &node, const Outcome &expected)
    {
        node.call("streamstart");
        printed();
        EXPECT_EQ(stream_links(), expected.out ? links_to(expected.in, expected.out) : Links());
    }

    Device system;
    std::vector<std::unique_ptr<StubDevice>> stubs;
    const Device *mic = nullptr, *speakers = nullptr, *geraet = nullptr, *phones = nullptr;
};

// Stops the node's stream whatever the case's end.
struct Stopping {
    Node &node;
    ~Stopping()
    {
        node.call("stop");
        printed();
    }
};

TEST_F(Devices, ListsNameTheDevicesOfEachSide)
{
    struct Case {
        const Device *device;
        bool input, output;
    };
    const Case cases[] = {
        {&system, true, true}, {mic, true, false}, {speakers, false, true}, {geraet, true, true}, {phones, false, true},
    };
    // The node's lists against RtAudio's, the stream's own client among
    // them while it runs.
    auto check = [&](Node &node, bool running) {
        const std::vector<std::string> inputs = names(node.call("get_available_input_devices"));
        const std::vector<std::string> outputs = names(node.call("get_available_output_devices"));
        EXPECT_EQ(inputs, rtaudio_names(&RtAudio::DeviceInfo::inputChannels));
        EXPECT_EQ(outputs, rtaudio_names(&RtAudio::DeviceInfo::outputChannels));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.device->name);
            EXPECT_EQ(contains(inputs, c.device->name), c.input);
            EXPECT_EQ(contains(outputs, c.device->name), c.output);
        }
        EXPECT_EQ(contains(inputs, "vorn"), running);
        EXPECT_EQ(contains(outputs, "vorn"), running);
        EXPECT_TRUE(printed().empty());
    };
    measured([&] {
        SCOPED_TRACE("before any start");
        Node node;
        check(node, false);
        // Listing chose nothing: a name that matches no device still falls
        // back to the default device, not to one of the listed.
        Stopping stopping{node};
        start_on(node, "nothing", "nothing", {2, 2, &system, &system});
    });
    measured([&] {
        SCOPED_TRACE("while the stream runs");
        Node node;
        Stopping stopping{node};
        start_on(node, "Stub Mic", "Stub Speakers", {4, 3, mic, speakers});
        const Links running = stream_links();
        check(node, true);
        EXPECT_EQ(stream_links(), running);
    });
    measured([&] {
        SCOPED_TRACE("after stop");
        Node node;
        {
            Stopping stopping{node};
            start_on(node, "Stub Mic", "Stub Speakers", {4, 3, mic, speakers});
        }
        check(node, false);
        // Nor did listing after a start change the devices a miss keeps.
        Stopping stopping{node};
        start_on(node, "nothing", "nothing", {4, 3, mic, speakers});
    });
}

TEST_F(Devices, AnExactNameChoosesTheDeviceOfThatName)
{
    struct Case {
        std::string in, out;
        Outcome expected;
    };
    const Case cases[] = {
        {"Stub Mic", "Stub Speakers", {4, 3, mic, speakers}},
        // One device for both sides.
        {"Ger\u00e4t", "Ger\u00e4t", {3, 1, geraet, geraet}},
        // The text beyond ASCII, and beyond the 16-bit range, as UTF-8.
        {"Ger\u00e4t", "Kopfh\u00f6rer \U0001F3A7", {1, 1, geraet, phones}},
        {"system", "Ger\u00e4t", {3, 2, &system, geraet}},
        // Each side matched on its own: the other falls back to the default.
        {"Stub Mic", "nothing", {2, 3, mic, &system}},
        {"nothing", "Stub Speakers", {4, 2, &system, speakers}},
        // A device without input channels as input device: no input side.
        {"Stub Speakers", "Stub Speakers", {4, 0, nullptr, speakers}},
        {"Kopfh\u00f6rer \U0001F3A7", "system", {2, 0, nullptr, &system}},
        // A device without output channels as output device: no stream.
        {"Stub Mic", "Stub Mic", {0, 3, nullptr, nullptr, too_many_channels}},
        {"Stub Speakers", "Stub Mic", {0, 0, nullptr, nullptr, too_many_channels}},
    };
    for (const Case &c : cases)
        measured([&] {
            Node node;
            Stopping stopping{node};
            start_on(node, c.in, c.out, c.expected);
        });
}

TEST_F(Devices, ANameThatDiffersAtAllMatchesNothing)
{
    // On a node never started, both sides then fall back to the default device.
    const std::pair<std::string, std::string> cases[] = {
        {"stub mic", "stub speakers"},
        {"STUB MIC", "STUB SPEAKERS"},
        {"Stub Mic ", "Stub Speakers "},
        {" Stub Mic", " Stub Speakers"},
        {"Stub Mi", "Stub Speaker"},
        {"Stub Mic:out_1", "Stub Speakers:in_1"},
        {"Gerat", "GER\u00c4T"},
        // The same text with the umlaut as a combining mark: other bytes.
        {"Gera\u0308t", "Gera\u0308t"},
        {"Kopfh\u00f6rer", "Kopfh\u00f6rer "},
        {"", ""},
    };
    for (const auto &c : cases)
        measured([&] {
            Node node;
            Stopping stopping{node};
            start_on(node, c.first, c.second, {2, 2, &system, &system});
        });
}

TEST_F(Devices, ANameThatMatchesNothingKeepsTheDeviceOfTheLastStart)
{
    struct Step {
        bool named; // init_devices; otherwise init on the default devices
        std::string in, out;
        Outcome expected;
    };
    const std::vector<Step> sequences[] = {
        {
            {true, "Stub Mic", "Stub Speakers", {4, 3, mic, speakers}},
            {true, "nothing", "Stub mic", {4, 3, mic, speakers}},
            {true, "Ger\u00e4t", "nothing", {4, 1, geraet, speakers}},
            {true, "nothing", "Ger\u00e4t", {3, 1, geraet, geraet}},
            {true, "", "", {3, 1, geraet, geraet}},
        },
        {
            // init chooses the default devices, which a miss then keeps.
            {true, "Stub Mic", "Stub Speakers", {4, 3, mic, speakers}},
            {false, "", "", {2, 2, &system, &system}},
            {true, "nothing", "nothing", {2, 2, &system, &system}},
        },
        {
            // A start without a stream chose its devices all the same.
            {true, "Stub Speakers", "Stub Mic", {0, 0, nullptr, nullptr, too_many_channels}},
            {true, "Stub Mic", "nothing", {0, 3, nullptr, nullptr, too_many_channels}},
            {true, "nothing", "Stub Speakers", {4, 3, mic, speakers}},
        },
    };
    for (const std::vector<Step> &steps : sequences)
        measured([&] {
            Node node;
            node.call("set_verbose", {Value(true)});
            for (const Step &step : steps) {
                Stopping stopping{node};
                if (step.named) {
                    start_on(node, step.in, step.out, step.expected);
                } else {
                    SCOPED_TRACE("init");
                    printed();
                    EXPECT_EQ(node.call_int("init", {num(8), num(8), num(48000), num(256)}), 0);
                    EXPECT_EQ(printed(), start_lines(step.expected));
                    check_stream(node, step.expected);
                }
            }
        });
}

TEST_F(Devices, AStartWhileAStreamIsOpenKeepsItsDevicesAndCounts)
{
    measured([&] {
        Node node;
        {
            Stopping stopping{node};
            start_on(node, "Stub Mic", "Stub Speakers", {4, 3, mic, speakers});
            const Links running = stream_links();
            // The refused stream opening neither changes the stream nor the
            // devices a later start falls back to.
            printed();
            EXPECT_EQ(node.call_int("init_devices", {str("Ger\u00e4t"), str("Ger\u00e4t")}), 0);
            EXPECT_EQ(printed(), start_lines({4, 3, mic, speakers, already_open}));
            EXPECT_EQ(stream_links(), running);
        }
        Stopping stopping{node};
        start_on(node, "nothing", "nothing", {4, 3, mic, speakers});
    });
}

TEST_F(Devices, ADeviceThatCannotBeAskedStartsNothing)
{
    measured([&] {
        StubDevice last("Stub Last", 0, 2);
        const std::vector<std::string> outputs = rtaudio_names(&RtAudio::DeviceInfo::outputChannels);
        // Its id must be the last, so that once it is gone the id is no device.
        ASSERT_FALSE(outputs.empty());
        ASSERT_EQ(outputs.back(), "Stub Last");

        Node node;
        {
            Stopping stopping{node};
            start_on(node, "Stub Mic", "Stub Last", {2, 3, mic, &last.device});
        }
        last.close();
        printed();
        EXPECT_EQ(node.call_int("init_devices", {str("Stub Mic"), str("nothing")}), 1);
        EXPECT_EQ(printed(), std::vector<std::string>{"RtApiJack::getDeviceInfo: device ID is invalid!"});
        EXPECT_TRUE(JackRecorder::ports("^vorn:").empty());
        // Names that match start it again.
        Stopping stopping{node};
        start_on(node, "Stub Mic", "Stub Speakers", {4, 3, mic, speakers});
    });
}

} // namespace
