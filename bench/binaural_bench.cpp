// How many binaural~ objects one core runs in real time through Pd's DSP
// chain at 48 kHz with 64-frame blocks, against the limit of the core's
// arithmetic measured in the same run, and whether the outputs of every
// filter build agree with the plain scalar reference bit for bit.
//
//   binaural_bench [sse2|avx|avx512f]   times that build (the widest by default)
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "arithmetic_limit.h"
#include "binaural_reference.h"
#include "binaural~.h"
#include "pd_objects.h"
#include "z_libpd.h"

namespace {

constexpr int block = 64;
constexpr int rate = 48000;
constexpr int objects = 1000;
constexpr int blocks = 400;       // a timed run: 0.53 s of sound
constexpr int checked_blocks = 48; // the run compared with the reference
constexpr int rounds = 7;
constexpr double taps_per_second = 2.0 * BINAURAL_TAPS * rate; // multiply-adds of one object

using clock_type = std::chrono::steady_clock;

struct Case {
    const char *name;
    int move_every; // blocks between moves, 0 for still sources
};
constexpr Case cases[] = {{"still sources", 0}, {"moving every 16 blocks", 16}, {"moving at every block", 1}};

// The position of an object at its move-th move in the whole program: no
// two alike, none repeated.
void position(int object, int move, float &azimuth, float &elevation)
{
    const double q = static_cast<double>(move) * objects + object;
    const double all = static_cast<double>(rounds * std::size(cases) + 1) * blocks * objects;
    azimuth = static_cast<float>(360.0 * q / all);
    elevation = static_cast<float>(-40.0 + 130.0 * std::fmod(q * 0.6180339887498949, 1.0));
}

// A patch of adc~ feeding every object; with outputs, each object's two
// outlets go to two channels of the output, through a dac~ of its own.
void *open_patch(bool outputs)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string name = "vorn-binaural-bench.pd";
    {
        std::ofstream file(dir / name);
        file << "#N canvas 0 50 450 300 12;\n#X obj 10 10 adc~ 1;\n";
        for (int i = 0; i < objects; ++i)
            file << "#X obj 10 40 binaural~;\n";
        if (outputs)
            for (int i = 0; i < objects; ++i)
                file << "#X obj 10 70 dac~ " << 2 * i + 1 << ' ' << 2 * i + 2 << ";\n";
        for (int i = 0; i < objects; ++i) {
            file << "#X connect 0 0 " << i + 1 << " 0;\n";
            if (outputs)
                file << "#X connect " << i + 1 << " 0 " << objects + 1 + i << " 0;\n#X connect " << i + 1 << " 1 "
                     << objects + 1 + i << " 1;\n";
        }
    }
    void *patch = libpd_openfile(name.c_str(), dir.c_str());
    std::filesystem::remove(dir / name);
    return patch;
}

std::vector<t_binaural *> objects_of(void *patch)
{
    std::vector<void *> found(objects);
    const int n = patch ? pd_find_objects(patch, "binaural~", found.data(), objects) : 0;
    std::vector<t_binaural *> made;
    for (int i = 0; i < n && i < objects; ++i)
        made.push_back(static_cast<t_binaural *>(found[i]));
    return made;
}

void dsp(bool on)
{
    libpd_start_message(1);
    libpd_add_float(on ? 1.0f : 0.0f);
    libpd_finish_message("pd", "dsp");
}

// The positions of a run's moves, move after move, object after object;
// first counts the moves of earlier runs. Made before the run, so that the
// timing holds only what Pd and the objects do.
std::vector<float> positions_of_run(const Case &c, int first)
{
    const int moves = c.move_every ? (blocks + c.move_every - 1) / c.move_every : 1;
    std::vector<float> positions(static_cast<size_t>(moves) * objects * 2);
    for (int m = 0; m < moves; ++m)
        for (int i = 0; i < objects; ++i)
            position(i, first + m, positions[(static_cast<size_t>(m) * objects + i) * 2],
                     positions[(static_cast<size_t>(m) * objects + i) * 2 + 1]);
    return positions;
}

// The position messages of block b, as Pd delivers a message to an object.
void move(const std::vector<t_binaural *> &xs, const Case &c, int b, const std::vector<float> &positions)
{
    static t_symbol *const azimuth = gensym("azimuth"), *const elevation = gensym("elevation");
    const bool moves = c.move_every ? b % c.move_every == 0 : b == 0;
    if (!moves)
        return;
    const float *p = positions.data() + static_cast<size_t>(c.move_every ? b / c.move_every : 0) * objects * 2;
    sys_lock();
    for (int i = 0; i < objects; ++i) {
        t_atom atom;
        SETFLOAT(&atom, p[2 * i]);
        pd_typedmess(&xs[i]->x_obj.ob_pd, azimuth, 1, &atom);
        SETFLOAT(&atom, p[2 * i + 1]);
        pd_typedmess(&xs[i]->x_obj.ob_pd, elevation, 1, &atom);
    }
    sys_unlock();
}

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float &x : v)
        x = value(random);
    return v;
}

// Objects per core for one timed run of the case.
double timed_run(const std::vector<t_binaural *> &xs, const Case &c, const std::vector<float> &in, int &moves)
{
    float out[2 * block];
    const std::vector<float> positions = positions_of_run(c, moves);
    const auto start = clock_type::now();
    for (int b = 0; b < blocks; ++b) {
        move(xs, c, b, positions);
        libpd_process_raw(in.data() + b * block, out);
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    moves += c.move_every ? blocks / c.move_every : 1;
    return objects * (blocks * block / static_cast<double>(rate)) / seconds;
}

// Runs the case through fresh objects whose outlets reach the output, and
// compares every sample of every object with the reference filter's.
bool same_as_reference(const Case &c, const std::vector<float> &in, const std::vector<float> &reference)
{
    void *patch = open_patch(true);
    const std::vector<t_binaural *> xs = objects_of(patch);
    bool same = static_cast<int>(xs.size()) == objects;
    std::vector<float> out(2 * objects * block);
    const std::vector<float> positions = positions_of_run(c, 0);
    for (int b = 0; b < checked_blocks && same; ++b) {
        move(xs, c, b, positions);
        libpd_process_raw(in.data() + b * block, out.data());
        const float *expected = reference.data() + static_cast<size_t>(b) * out.size();
        for (size_t t = 0; t < out.size(); ++t)
            same = same && (out[t] == expected[t] || (std::isnan(out[t]) && std::isnan(expected[t])));
    }
    libpd_closefile(patch);
    return same;
}

// The reference filter's outputs for the checked blocks, channel after
// channel as the dac~ lays them out; the objects per core it gives.
double reference_run(const Case &c, const std::vector<float> &in, std::vector<float> &outputs)
{
    std::vector<reference_filter> filters(objects);
    for (reference_filter &f : filters) {
        std::memset(&f, 0, sizeof f);
        reference_set_azimuth(&f, 0.0f);
        reference_set_elevation(&f, 0.0f);
    }
    outputs.assign(static_cast<size_t>(checked_blocks) * 2 * objects * block, 0.0f);
    const auto start = clock_type::now();
    for (int b = 0; b < checked_blocks; ++b) {
        const bool moves = c.move_every ? b % c.move_every == 0 : b == 0;
        float *out = outputs.data() + static_cast<size_t>(b) * 2 * objects * block;
        for (int i = 0; i < objects; ++i) {
            if (moves) {
                float a, e;
                position(i, c.move_every ? b / c.move_every : 0, a, e);
                reference_set_azimuth(&filters[i], a);
                reference_set_elevation(&filters[i], e);
            }
            reference_block(&filters[i], binaural_impulses, in.data() + b * block, out + 2 * i * block,
                            out + (2 * i + 1) * block, block);
        }
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    return objects * (checked_blocks * block / static_cast<double>(rate)) / seconds;
}

// Keeps the limit and the objects on one core.
void stay_on_this_core()
{
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (cpu >= 0)
        sched_setaffinity(0, sizeof set, &set);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    stay_on_this_core();
    libpd_init();
    sys_lock();
    binaural_tilde_setup();
    sys_unlock();
    if (argc > 1 && !binaural_convolve_use(argv[1])) {
        std::fprintf(stderr, "binaural_bench: this processor has no %s\n", argv[1]);
        return 1;
    }
    const std::string build = binaural_convolve_isa();
    const std::vector<float> in = noise(blocks * block, 1);

    // Bits first: every build, each case, against the reference.
    bool all_same = true;
    std::string checked;
    double reference_per_core = 0.0;
    libpd_init_audio(1, 2 * objects, rate);
    dsp(true);
    for (const Case &c : cases) {
        std::vector<float> reference;
        reference_per_core = std::max(reference_per_core, reference_run(c, in, reference));
        for (const char *isa : {"sse2", "avx", "avx512f"}) {
            if (!binaural_convolve_use(isa))
                continue;
            const bool same = same_as_reference(c, in, reference);
            all_same = all_same && same;
            if (&c == &cases[0])
                checked += std::string(checked.empty() ? "" : ", ") + isa;
            if (!same)
                std::printf("  %s, %s: outputs DIFFER from the reference\n", isa, c.name);
        }
    }
    binaural_convolve_use(build.c_str());

    // Then speed: the limit and every case in turn, round after round.
    libpd_init_audio(1, 2, rate);
    dsp(true);
    void *patch = open_patch(false);
    const std::vector<t_binaural *> xs = objects_of(patch);
    if (static_cast<int>(xs.size()) != objects) {
        std::fprintf(stderr, "binaural_bench: could not make %d objects\n", objects);
        return 1;
    }
    std::vector<double> clocks, peaks, per_core[std::size(cases)];
    int moves = blocks; // past the checked runs' positions
    for (int r = 0; r < rounds; ++r) {
        clocks.push_back(clock_rate(0.05));
        peaks.push_back(peak_multiply_adds(build.c_str(), 0.1));
        for (size_t c = 0; c < std::size(cases); ++c)
            per_core[c].push_back(timed_run(xs, cases[c], in, moves));
    }
    libpd_closefile(patch);
    dsp(false);

    const double hz = *std::max_element(clocks.begin(), clocks.end());
    const double peak = *std::max_element(peaks.begin(), peaks.end());
    const double limit = peak / taps_per_second;
    std::printf("binaural~ through Pd's DSP chain: %d objects, %d Hz, %d-frame blocks, %d blocks a run, "
                "best (median) of %d runs\n",
                objects, rate, block, blocks, rounds);
    std::printf("  filter build: %s, %d floats a vector\n", build.c_str(), vector_floats(build.c_str()));
    std::printf("  limit: %.1f multiply-adds a cycle (%.1f) without fusing, the clock %.2f GHz by a chain of "
                "dependent adds: %.0f objects per core\n",
                peak / hz, median(peaks) / hz, hz / 1e9, limit);
    for (size_t c = 0; c < std::size(cases); ++c) {
        const double best = *std::max_element(per_core[c].begin(), per_core[c].end());
        std::printf("  %-24s %5.0f objects per core (%4.0f), %.2f of the limit (%.2f)\n", cases[c].name, best,
                    median(per_core[c]), best / limit, median(per_core[c]) / median(peaks) * taps_per_second);
    }
    std::printf("  scalar reference         %5.0f objects per core\n", reference_per_core);
    std::printf("  outputs of %s, %d blocks of every case: %s\n", checked.c_str(), checked_blocks,
                all_same ? "bit-identical to the scalar reference" : "DIFFER from the scalar reference");
    return all_same ? 0 : 1;
}
