// What opening a patch of binaural~ objects beside a data file costs a
// playing stream: the late periods while a patch of 20 binaural~ opens (the
// data file changed before each open, or left unchanged), and while one
// binaural~ meets a 1 GB data file without a newline. Plays through the real
// libvorn.so on the server JACK_DEFAULT_SERVER names (scripts/bench.sh
// starts a dummy one), 48 kHz, 256-frame periods.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "jack_recorder.hpp"

namespace fs = std::filesystem;
using host::Value;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int objects = 20, rounds = 10;

void write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string patch_of_binaurals(int n)
{
    std::string text = "#N canvas 0 50 450 300 12;\n";
    for (int i = 0; i < n; ++i)
        text += "#X obj 30 " + std::to_string(30 + 30 * i) + " binaural~ " + std::to_string(i * 17) + " 0;\n";
    return text;
}

// A well-formed data file of about 1 MB: 368 blocks of decaying responses.
std::string data_file()
{
    std::string text;
    char pair[64];
    for (int r = 0; r < 368; ++r) {
        text += "block " + std::to_string(r) + "\n";
        for (int j = 0; j < 128; ++j) {
            const double decay = std::exp(-j / 18.0);
            std::snprintf(pair, sizeof pair, "%.9g %.9g\n", decay * std::sin(0.37 * j + r * 0.011),
                          0.8 * decay * std::cos(0.29 * j + r * 0.017));
            text += pair;
        }
    }
    return text;
}

// A JACK client fed by the node's output, so that the server runs it after
// the node. A period in which the node has not finished the one before is
// skipped whole by the server: the client's frame time then jumps by more
// than one period, and each period more is a late one.
class LatePeriods {
public:
    LatePeriods()
    {
        client = jack_client_open("vorn-late-periods", JackNoStartServer, nullptr);
        if (!client)
            throw std::runtime_error("cannot open a JACK client");
        port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &LatePeriods::process, this);
        if (!port || jack_activate(client) != 0 ||
            jack_connect(client, "vorn:outport 0", jack_port_name(port)) != 0)
            throw std::runtime_error("cannot connect a JACK client to the node");
    }
    ~LatePeriods()
    {
        jack_deactivate(client);
        jack_client_close(client);
    }
    long count() const { return late.load(); }

private:
    static int process(jack_nframes_t frames, void *self)
    {
        auto *me = static_cast<LatePeriods *>(self);
        const jack_nframes_t now = jack_last_frame_time(me->client);
        if (me->seen && now - me->last > frames)
            me->late.fetch_add((now - me->last) / frames - 1);
        me->last = now;
        me->seen = true;
        return 0;
    }
    jack_client_t *client = nullptr;
    jack_port_t *port = nullptr;
    jack_nframes_t last = 0; // callback only
    bool seen = false;       // callback only
    std::atomic<long> late{0};
};

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

struct Figures {
    long late = 0;
    int xruns = 0;
    std::vector<double> open_ms;
};

// Opens the patch `times` times while the stream plays, each open alone in
// a window of 0.6 s, the late periods of that window counted; before each
// open `before_open` runs.
template <class Before>
Figures opens(host::Engine &engine, host::Instance &vorn, const LatePeriods &late, const host::JackRecorder &recorder,
              const std::string &patch, const fs::path &dir, int times, Before before_open)
{
    Figures f;
    for (int i = 0; i < times; ++i) {
        before_open(i);
        sleep_s(0.3);
        const long late_before = late.count();
        const int xruns_before = recorder.xruns();
        const auto start = clock_type::now();
        const long long id =
            engine.call(vorn, "openPatch", {Value::utf8(patch), Value::utf8(dir.string())}).as_int();
        f.open_ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
        sleep_s(0.6);
        f.late += late.count() - late_before;
        f.xruns += recorder.xruns() - xruns_before;
        if (id == 0)
            std::fprintf(stderr, "binaural_load_bench: %s did not open\n", patch.c_str());
        engine.call(vorn, "closePatch", {Value(static_cast<int64_t>(id))});
    }
    return f;
}

void print(const char *what, const Figures &f)
{
    std::vector<double> ms = f.open_ms;
    std::sort(ms.begin(), ms.end());
    std::printf("  %-46s %2zu opens %5ld late periods %4d xrun reports, openPatch median %8.2f ms, max %8.2f ms\n",
                what, ms.size(), f.late, f.xruns, ms[ms.size() / 2], ms.back());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBVORN\n", argv[0]);
        return 2;
    }
    char pattern[] = "/tmp/vorn-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path with_file = root / "with_file", huge = root / "huge";
    fs::create_directories(with_file);
    fs::create_directories(huge);
    write(root / "tone.pd", "#N canvas 0 50 450 300 12;\n#X obj 30 30 osc~ 440;\n#X obj 30 60 *~ 0.1;\n"
                            "#X obj 30 90 dac~;\n#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n#X connect 1 0 2 1;\n");
    write(with_file / "binaurals.pd", patch_of_binaurals(objects));
    write(with_file / "binaural_data.txt", data_file());
    write(huge / "binaural.pd", patch_of_binaurals(1));
    // Sparse: a gigabyte of zero bytes that takes no room.
    write(huge / "binaural_data.txt", "");
    fs::resize_file(huge / "binaural_data.txt", std::uintmax_t(1) << 30);

    {
        host::Engine engine(argv[1]);
        host::Instance vorn = engine.create("Vorn");
        if (engine.call(vorn, "init", {Value(0), Value(2), Value(48000), Value(256)}).as_int() != 0 ||
            engine.call(vorn, "openPatch", {Value::utf8("tone.pd"), Value::utf8(root.string())}).as_int() == 0) {
            std::fprintf(stderr, "binaural_load_bench: the engine did not start\n");
            fs::remove_all(root);
            return 1;
        }
        engine.call(vorn, "computeAudio", {Value(true)});
        engine.call(vorn, "set_volume", {Value(0.5)});
        engine.call(vorn, "streamstart");
        // The server's own reports of late clients, beside the periods counted.
        host::JackRecorder recorder({"vorn:outport 0", "vorn:outport 1"});
        LatePeriods late;
        sleep_s(1.0);

        std::printf("binaural~ patches opening while a stream plays (%d Hz, %d-frame periods)\n",
                    recorder.sample_rate(), recorder.period());
        // The machine's own noise: windows of the same length, nothing opened.
        const long quiet_late = late.count();
        const int quiet_xruns = recorder.xruns();
        sleep_s(0.9 * rounds);
        std::printf("  %-46s %2d times %5ld late periods %4d xrun reports\n", "nothing opened, 0.9 s", rounds,
                    late.count() - quiet_late, recorder.xruns() - quiet_xruns);

        const fs::path data = with_file / "binaural_data.txt";
        print("20 binaural~, the data file changed each time",
              opens(engine, vorn, late, recorder, "binaurals.pd", with_file, rounds, [&](int i) {
                  fs::last_write_time(data, fs::file_time_type::clock::now() + std::chrono::seconds(i + 1));
              }));
        print("20 binaural~, the data file unchanged",
              opens(engine, vorn, late, recorder, "binaurals.pd", with_file, rounds, [](int) {}));
        print("1 binaural~, a 1 GB data file without newline",
              opens(engine, vorn, late, recorder, "binaural.pd", huge, 1, [](int) {}));
        engine.call(vorn, "stop");
        engine.destroy(vorn);
    }
    fs::remove_all(root);
    return 0;
}
