/*
 * Records JACK ports into buffers allocated up front, one per source. record() publishes a
 * numbered request and polls; process(), on JACK's own thread, copies each period into the buffers
 * and answers with the same number, so neither side takes a lock. Late or skipped cycles are only
 * counted, and record_steady() uses that count to decide whether to record again. The static
 * queries need no recorder: each opens a client of its own and closes it again.
 */
#include "jack_recorder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace host {

namespace {

// Never start a server: the test run's own must be the one reached.
constexpr jack_options_t open_options = JackNoStartServer;

// The status is a set of bits, hence the hexadecimal: 0x11 is JackFailure with JackServerFailed,
// and gets the hint about the server.
std::string status_text(jack_status_t status)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(status));
    std::string text = std::string("status 0x") + hex;
    if (status & JackServerFailed)
        text += " (no server reachable: is JACK_DEFAULT_SERVER set to a running server?)";
    return text;
}

// Takes over a null-terminated array from JACK: the names are copied before jack_free releases
// them. JACK gives a null pointer for no matches, which becomes an empty list.
std::vector<std::string> take_names(const char **names)
{
    std::vector<std::string> list;
    if (names) {
        for (const char **name = names; *name; ++name)
            list.emplace_back(*name);
        jack_free(names);
    }
    return list;
}

// A short-lived client for questions about the graph.
template <typename F>
auto ask_server(F &&question)
{
    jack_status_t status{};
    jack_client_t *client = jack_client_open("vorn-query", open_options, &status);
    if (!client)
        throw std::runtime_error("cannot open a JACK client: " + status_text(status));
    // The answer must own its data, since the client it was asked through is closed before it is
    // returned.
    auto answer = question(client);
    jack_client_close(client);
    return answer;
}

} // namespace

JackRecorder::JackRecorder(const std::vector<std::string> &sources, double max_seconds)
{
    jack_status_t status{};
    client = jack_client_open("vorn-recorder", open_options, &status);
    if (!client)
        throw std::runtime_error("cannot open the recorder's JACK client: " + status_text(status));

    // Rounded up, so that record(), which rounds to the nearest frame, fits when asked for exactly
    // max_seconds. 10 s at 48000 Hz takes 480000 floats per source.
    const size_t room = static_cast<size_t>(std::ceil(max_seconds * jack_get_sample_rate(client)));
    buffers.assign(sources.size(), std::vector<float>(room, 0.0f));
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string name = "in_" + std::to_string(i + 1);
        jack_port_t *port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!port) {
            jack_client_close(client);
            throw std::runtime_error("cannot register the recorder's port " + name);
        }
        inputs.push_back(port);
    }
    // JACK accepts callbacks only before activation, and process() may run as soon as the client
    // is active, so the buffers and ports are complete by now.
    jack_set_process_callback(client, &JackRecorder::process, this);
    jack_set_xrun_callback(client, &JackRecorder::xrun, this);
    jack_on_shutdown(client, &JackRecorder::shutdown, this);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        throw std::runtime_error("cannot activate the recorder's JACK client");
    }
    // Ports can be connected only once their client is active, so this comes last. A failure is
    // noted and the other sources are still tried.
    all_connected = true;
    for (size_t i = 0; i < sources.size(); ++i)
        if (jack_connect(client, sources[i].c_str(), jack_port_name(inputs[i])) != 0)
            all_connected = false;
}

JackRecorder::~JackRecorder()
{
    // libjack can block for good closing a client whose server has gone;
    // the client is left to the end of the process instead.
    if (server_gone.load())
        return;
    // Deactivating ends the callback's use of the buffers and drops the connections.
    jack_deactivate(client);
    jack_client_close(client);
}

int JackRecorder::process(jack_nframes_t frames, void *self)
{
    auto *me = static_cast<JackRecorder *>(self);
    // A cycle that does not follow the last one means frames the recording never saw.
    const jack_nframes_t cycle = jack_last_frame_time(me->client);
    // The first cycle has no predecessor to compare with. After a cycle at frame 1024 with 256
    // frames, 1280 is expected; 1536 counts as one skip.
    if (me->cycled && cycle != me->next_cycle)
        me->xrun_count.fetch_add(1);
    me->cycled = true;
    me->next_cycle = cycle + frames;
    // Acquire pairs with the release in record(): seeing the new number means seeing the `wanted`
    // stored before it.
    const unsigned asked = me->request.load(std::memory_order_acquire);
    if (asked != me->serving) {
        me->serving = asked;
        me->filled = 0;
    }
    const size_t want = me->wanted.load(std::memory_order_relaxed);
    // The test of `finished` matters between record()'s two stores: a larger `wanted` may show
    // before the new number does, and would otherwise make the old request run on from `filled`.
    if (me->filled >= want || me->finished.load(std::memory_order_relaxed) == asked)
        return 0;
    // The last period may be needed only in part: 1000 frames in periods of 256 take three whole
    // ones and then 232.
    const size_t n = std::min(static_cast<size_t>(frames), want - me->filled);
    for (size_t c = 0; c < me->inputs.size(); ++c) {
        const auto *in = static_cast<const float *>(jack_port_get_buffer(me->inputs[c], frames));
        std::memcpy(me->buffers[c].data() + me->filled, in, n * sizeof(float));
    }
    me->filled += n;
    // Release, so that record() finds all the samples in place once it sees the number.
    if (me->filled == want)
        me->finished.store(asked, std::memory_order_release);
    return 0;
}

int JackRecorder::xrun(void *self)
{
    static_cast<JackRecorder *>(self)->xrun_count.fetch_add(1);
    return 0;
}

void JackRecorder::shutdown(void *self) { static_cast<JackRecorder *>(self)->server_gone.store(true); }

std::vector<std::vector<float>> JackRecorder::record(double seconds)
{
    const size_t frames = static_cast<size_t>(std::llround(seconds * sample_rate()));
    const size_t room = buffers.empty() ? 0 : buffers.front().size();
    if (seconds < 0 || (!buffers.empty() && frames > room))
        throw std::invalid_argument("JackRecorder::record: " + std::to_string(seconds) +
                                    " s is more than the recorder was made to hold");
    // A request for no frames must not reach the callback: it returns before setting `finished`
    // when nothing is wanted, and the wait would run into its time limit.
    if (buffers.empty() || frames == 0)
        return std::vector<std::vector<float>>(buffers.size());

    // The last request is finished (or this is the first), so the callback
    // does not touch the buffers until the new request is published.
    wanted.store(frames, std::memory_order_relaxed);
    const unsigned asked = request.load(std::memory_order_relaxed) + 1;
    request.store(asked, std::memory_order_release);

    // A guard against a hang, not a measure of speed.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 10.0);
    while (finished.load(std::memory_order_acquire) != asked) {
        // With the server gone the callback no longer runs, so waiting on would be in vain.
        if (server_gone.load())
            throw std::runtime_error("JackRecorder::record: the JACK server went away");
        if (std::chrono::steady_clock::now() > give_up) {
            // Leave the callback nothing to write into any longer.
            wanted.store(0, std::memory_order_relaxed);
            // The abandoned number is never used again: the next call asks for asked + 2, which a
            // late answer to this one cannot match.
            request.store(asked + 1, std::memory_order_release);
            throw std::runtime_error("JackRecorder::record: " + std::to_string(seconds) +
                                     " s of sound did not arrive; is the server's clock running?");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::vector<std::vector<float>> sound;
    // Copies only the frames asked for; the buffers keep their full size for the next call.
    for (const auto &buffer : buffers)
        sound.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(frames));
    return sound;
}

int JackRecorder::sample_rate() const { return static_cast<int>(jack_get_sample_rate(client)); }

int JackRecorder::period() const { return static_cast<int>(jack_get_buffer_size(client)); }

std::string JackRecorder::client_name() const { return jack_get_client_name(client); }

std::vector<std::string> JackRecorder::port_names() const
{
    std::vector<std::string> names;
    for (jack_port_t *port : inputs)
        names.emplace_back(jack_port_name(port));
    return names;
}

std::vector<std::string> JackRecorder::ports(const std::string &pattern)
{
    return ask_server([&](jack_client_t *c) { return take_names(jack_get_ports(c, pattern.c_str(), nullptr, 0)); });
}

std::vector<std::string> JackRecorder::connections(const std::string &port)
{
    return ask_server([&](jack_client_t *c) {
        jack_port_t *p = jack_port_by_name(c, port.c_str());
        // The "all" variant also works for ports of other clients, which this short-lived one does
        // not own.
        return p ? take_names(jack_port_get_all_connections(c, p)) : std::vector<std::string>();
    });
}

// Stops at the first take during which the count stayed the same. If none is steady, the last take
// is returned all the same, so a caller who must know has to compare xruns() itself.
std::vector<std::vector<float>> JackRecorder::record_steady(double seconds, int attempts)
{
    std::vector<std::vector<float>> sound;
    for (int i = 0; i < attempts; ++i) {
        const int before = xruns();
        sound = record(seconds);
        if (xruns() == before)
            break;
    }
    return sound;
}

} // namespace host
