// The demo: libvorn.so loaded as the engine loads it, playing the scenario
// of the Godot demo project's script: list the devices, start the engine,
// open a patch whose binaural~ source circles the listener, switch DSP on,
// set a volume, print the lists the patch sends back. What the stream plays
// is recorded to a WAV file, and its left and right levels are printed over
// time, so that one sees the source go round.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "engine.hpp"
#include "jack_recorder.hpp"
#include "signal_measure.hpp"
#include "wav_file.hpp"

namespace {

using host::Value;

std::string list_text(const Value &list)
{
    std::string text = "[";
    for (const Value &v : list.items())
        text += (text.size() > 1 ? ", " : "") + v.utf8();
    return text + "]";
}

// One line per quarter second: the two levels and where the sound sits.
void print_levels(const std::vector<std::vector<float>> &sound, int rate)
{
    const size_t window = static_cast<size_t>(rate / 4);
    std::printf("\n  time    left     right    left <-----------> right\n");
    for (size_t at = 0; at + window <= sound[0].size(); at += window) {
        const double l = host::rms(host::segment(sound[0], at, window));
        const double r = host::rms(host::segment(sound[1], at, window));
        const double l_db = 20 * std::log10(l + 1e-12), r_db = 20 * std::log10(r + 1e-12);
        // Balance from -1 (all left) to 1 (all right).
        const double balance = (r - l) / (r + l + 1e-12);
        std::string bar(13, ' ');
        bar[static_cast<size_t>(std::lround((balance + 1) * 6))] = '*';
        std::printf("  %5.2f s %6.1f dB %6.1f dB  |%s|\n", static_cast<double>(at) / rate, l_db, r_db, bar.c_str());
    }
}

int run(const std::string &library, const std::string &patch_dir, const std::string &wav, double seconds)
{
    host::Engine::set_echo(true);
    std::printf("loading %s\n", library.c_str());
    host::Engine engine(library);
    for (const host::ClassRecord &cls : engine.classes()) {
        std::printf("class %s, base %s, %zu methods:", cls.name.c_str(), cls.base.c_str(), cls.methods.size());
        for (const host::MethodRecord &m : cls.methods)
            std::printf(" %s", m.name.c_str());
        std::printf("\n");
    }

    std::printf("\nvar vorn = Vorn.new()\n");
    host::Instance vorn = engine.create("Vorn");
    auto call = [&](const char *method, const std::vector<Value> &args = {}) {
        return engine.call(vorn, method, args);
    };
    std::printf("input devices: %s\n", list_text(call("get_available_input_devices")).c_str());
    std::printf("output devices: %s\n", list_text(call("get_available_output_devices")).c_str());
    call("set_verbose", {Value(true)});
    std::printf("vorn.init(0, 2, 48000, 256) -> %lld\n",
                static_cast<long long>(call("init", {Value(0), Value(2), Value(48000), Value(256)}).as_int()));
    const Value id = call("openPatch", {Value::utf8("circle.pd"), Value::utf8(patch_dir)});
    std::printf("vorn.openPatch(\"circle.pd\", \"%s\") -> %lld\n", patch_dir.c_str(), static_cast<long long>(id.as_int()));
    call("computeAudio", {Value(true)});
    call("set_volume", {Value(0.5)});
    call("streamstart");

    // Record on a thread of its own while this one polls, as a game's frames would.
    std::vector<std::vector<float>> sound;
    std::atomic<bool> recorded{false};
    std::string record_error;
    std::thread recording([&] {
        try {
            host::JackRecorder recorder({"vorn:outport 0", "vorn:outport 1"}, seconds + 1);
            if (recorder.connected())
                sound = recorder.record(seconds);
            else
                record_error = "the stream's ports are not there to record";
        } catch (const std::exception &e) {
            record_error = e.what();
        }
        recorded = true;
    });
    std::printf("\npolling for %.0f s:\n", seconds);
    while (!recorded) {
        while (call("has_message").as_bool())
            std::printf("  got %s\n", list_text(call("get_next")).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    recording.join();
    call("stop");
    engine.destroy(vorn);

    if (sound.size() != 2 || sound[0].empty()) {
        std::fprintf(stderr, "vorn_demo: nothing recorded: %s\n", record_error.c_str());
        return 1;
    }
    print_levels(sound, 48000);
    if (!host::write_wav(wav, sound, 48000)) {
        std::fprintf(stderr, "vorn_demo: cannot write %s\n", wav.c_str());
        return 1;
    }
    std::printf("\nrecorded %.1f s to %s\n", static_cast<double>(sound[0].size()) / 48000, wav.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s LIBVORN.so PATCH_DIR OUT.wav [SECONDS]\n", argv[0]);
        return 2;
    }
    try {
        return run(argv[1], argv[2], argv[3], argc == 5 ? std::stod(argv[4]) : 8.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn_demo: %s\n", e.what());
        return 1;
    }
}
