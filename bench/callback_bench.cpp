// The node's audio callback against libpd_process_float alone, on the same
// 256-frame stereo buffer with a patch of one osc~ into dac~: what the
// node's own work adds to every callback. Needs an audio server with a
// stereo output (scripts/bench.sh starts a JACK dummy server).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine.hpp"
#include "vorn.hpp"
#include "z_libpd.h"

extern "C" {
void godot_gdnative_init(godot_gdnative_init_options *);
void godot_nativescript_init(void *);
void godot_gdnative_terminate(godot_gdnative_terminate_options *);
}

namespace {

using clock_type = std::chrono::steady_clock;
constexpr unsigned int frames = 256;
constexpr int rounds = 20, per_round = 5000;

template <class Body>
double seconds(Body body)
{
    const auto start = clock_type::now();
    for (int i = 0; i < per_round; ++i)
        body();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATCH_DIR\n", argv[0]);
        return 2;
    }
    using host::Value;
    host::Engine engine(host::EntryPoints{godot_gdnative_init, godot_nativescript_init, godot_gdnative_terminate});
    host::Instance vorn = engine.create("Vorn");
    if (engine.call(vorn, "init", {Value(0), Value(2), Value(48000), Value(256)}).as_int() != 0 ||
        engine.call(vorn, "openPatch", {Value::utf8("sine.pd"), Value::utf8(argv[1])}).as_int() == 0) {
        std::fprintf(stderr, "callback_bench: the engine did not start\n");
        return 1;
    }
    engine.call(vorn, "computeAudio", {Value(true)});
    engine.call(vorn, "set_volume", {Value(0.5)});
    std::vector<float> out(frames * 2);
    void *node = vorn.user_data;

    // Alternate the two, keeping the best round of each: the least disturbed.
    double best_callback = 1e9, best_process = 1e9;
    for (int r = 0; r < rounds; ++r) {
        best_callback = std::min(best_callback, seconds([&] {
            godot::Vorn::audioCallback(out.data(), nullptr, frames, 0.0, 0, node);
        }));
        best_process = std::min(best_process, seconds([&] {
            libpd_process_float(frames / 64, nullptr, out.data());
        }));
    }
    const double callback_us = best_callback / per_round * 1e6, process_us = best_process / per_round * 1e6;
    std::printf("audio callback, %u stereo frames, osc~ into dac~\n", frames);
    std::printf("  %-28s %8.3f us per buffer\n", "libpd_process_float alone", process_us);
    std::printf("  %-28s %8.3f us per buffer\n", "the node's audioCallback", callback_us);
    std::printf("  the node's own work adds %.1f%%\n", (callback_us / process_us - 1.0) * 100.0);
    engine.call(vorn, "stop");
    engine.destroy(vorn);
    return 0;
}
