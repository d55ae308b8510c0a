// A JACK client of its own that records what other clients' ports play,
// e.g. a node's stream through {"vorn:outport 0", "vorn:outport 1"}.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <jack/jack.h>

namespace host {

class JackRecorder {
public:
    // Opens a client on the server that JACK_DEFAULT_SERVER names, with one
    // input port per source, and connects each source to its port. Room for
    // max_seconds of sound is taken here, so that the process callback never
    // allocates. Throws std::runtime_error when the client cannot be opened;
    // a source that cannot be connected leaves connected() false.
    explicit JackRecorder(const std::vector<std::string> &sources, double max_seconds = 10.0);
    ~JackRecorder();
    JackRecorder(const JackRecorder &) = delete;
    JackRecorder &operator=(const JackRecorder &) = delete;

    // The next `seconds` of sound (rounded to whole frames), one vector per
    // source, beginning at the first period processed after the call. Throws
    // std::runtime_error when the server stops or the sound does not arrive
    // in seconds + 10 s, std::invalid_argument past max_seconds.
    std::vector<std::vector<float>> record(double seconds);
    // The same, recorded again (up to `attempts` times in all) while the
    // server reports a late period during it: on a busy machine the dummy
    // driver then skips or repeats a period, which is no fault of the sound.
    std::vector<std::vector<float>> record_steady(double seconds, int attempts = 5);

    int sample_rate() const;
    int period() const;
    // Whether every source was connected to its port.
    bool connected() const { return all_connected; }
    // Periods the server reported as late since the recorder was made, and
    // cycles it skipped (the dummy driver, running late, may skip without a report).
    int xruns() const { return xrun_count.load(); }
    std::string client_name() const;
    // "<client name>:in_<n>", n counting from 1 in the order of the sources.
    std::vector<std::string> port_names() const;

    // Ports whose full names match the extended regular expression, e.g. "^vorn:".
    static std::vector<std::string> ports(const std::string &pattern);
    // The ports the named port is connected to; empty when there is no such port.
    static std::vector<std::string> connections(const std::string &port);

private:
    static int process(jack_nframes_t frames, void *self);
    static int xrun(void *self);
    static void shutdown(void *self);

    jack_client_t *client = nullptr;
    std::vector<jack_port_t *> inputs;
    std::vector<std::vector<float>> buffers;
    bool all_connected = false;

    // record() asks by bumping `request` after setting `wanted`; the callback
    // answers by setting `finished` to that request when it has filled the
    // buffers. The buffers are the callback's between the two.
    std::atomic<size_t> wanted{0};
    std::atomic<unsigned> request{0};
    std::atomic<unsigned> finished{0};
    unsigned serving = 0; // callback only
    size_t filled = 0;    // callback only
    jack_nframes_t next_cycle = 0; // callback only: the frame time the next cycle should have
    bool cycled = false;           // callback only
    std::atomic<int> xrun_count{0};
    std::atomic<bool> server_gone{false};
};

} // namespace host
