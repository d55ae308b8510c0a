// How many binaural~ objects one core runs in real time at 48 kHz with
// 64-frame blocks, beside the plain scalar reference filter, and whether
// their outputs agree bit for bit.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "binaural_reference.h"
#include "binaural~.h"
#include "libpd_additions.h"
#include "pd_objects.h"
#include "s_stuff.h"
#include "z_libpd.h"

namespace {

constexpr int block = 64;
constexpr double rate = 48000.0;
constexpr int objects = 1000;
// 400 blocks of 64 frames are 25600 frames, about 0.533 s of sound for one object.
constexpr int blocks = 400;
constexpr int move_every = 16; // a position message every 21 ms

using clock_type = std::chrono::steady_clock;

// One object's input for the whole run: block * blocks samples of noise, a starting position in
// degrees, and a speed in degrees per move, from -3 to 3.
struct Source {
    std::vector<float> signal;
    float azimuth, elevation, speed;
};

std::vector<Source> make_sources()
{
    // The fixed seed gives every run the same noise and paths, so timings and outputs can be
    // compared between runs. The values come from one generator in sequence, so changing the order
    // of the draws changes all later sources.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f), degrees(0.0f, 360.0f), lift(-40.0f, 90.0f);
    std::vector<Source> sources(objects);
    for (Source &s : sources) {
        s.signal.resize(block * blocks);
        for (float &x : s.signal)
            x = value(random);
        s.azimuth = degrees(random);
        s.elevation = lift(random);
        s.speed = value(random) * 3.0f;
    }
    return sources;
}

// The position of source s at block b.
void position(const Source &s, int b, float &azimuth, float &elevation)
{
    // The integer division holds the position still between moves. fmod keeps the sign of its
    // first argument, so 360 is added first: the last step is 399 / 16 = 24, and 24 * -3 + 360 is
    // still positive. With azimuth 10, speed -2 and b = 160, the step is 10 and the result is 350.
    azimuth = std::fmod(s.azimuth + s.speed * static_cast<float>(b / move_every) + 360.0f, 360.0f);
    // The sine's argument ends at 0.05 * 24 = 1.2, so within a run the elevation climbs by up to
    // about 9.3 degrees and does not swing back.
    elevation = s.elevation + 10.0f * std::sin(0.05f * static_cast<float>(b / move_every));
}

// Writes a patch holding the objects to a temporary file, lets Pd load it and collects pointers to
// what Pd made. The patch owns the objects, so the pointers die when the caller closes it. The
// result may be shorter than asked for, and is empty when the patch does not open.
std::vector<t_binaural *> make_objects(void *&patch)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string name = "vorn-binaural-bench.pd";
    {
        // The inner scope closes the stream, which writes out the buffered text before libpd opens
        // the file.
        std::ofstream file(dir / name);
        file << "#N canvas 0 50 450 300 12;\n";
        for (int i = 0; i < objects; ++i)
            file << "#X obj 10 10 binaural~;\n";
    }
    patch = libpd_openfile(name.c_str(), dir.c_str());
    std::filesystem::remove(dir / name);
    std::vector<void *> found(objects);
    const int n = patch ? pd_find_objects(patch, "binaural~", found.data(), objects) : 0;
    std::vector<t_binaural *> made;
    for (int i = 0; i < n; ++i)
        made.push_back(static_cast<t_binaural *>(found[i]));
    return made;
}

// Seconds for every object to filter every block; the last block's outputs in left and right.
double run_objects(const std::vector<t_binaural *> &xs, const std::vector<Source> &sources,
                   std::vector<float> &left, std::vector<float> &right)
{
    std::vector<float> in(block);
    const auto start = clock_type::now();
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < objects; ++i) {
            // Block 0 meets this test too, so each object has its position before it filters
            // anything.
            if (b % move_every == 0) {
                float a, e;
                position(sources[i], b, a, e);
                // pd_vmess reads its values as C variadic arguments, where an "f" is taken as a
                // double.
                pd_vmess(&xs[i]->x_obj.ob_pd, gensym("azimuth"), const_cast<char *>("f"), static_cast<double>(a));
                pd_vmess(&xs[i]->x_obj.ob_pd, gensym("elevation"), const_cast<char *>("f"), static_cast<double>(e));
            }
            // This copy is inside the timed loop and counts towards the objects' time.
            std::memcpy(in.data(), sources[i].signal.data() + b * block, sizeof(float) * block);
            // The words a perform routine finds in Pd's DSP chain: its arguments start at w[1],
            // and w[0], the routine's own slot, is unused here. Object i writes to its own 64
            // frames, starting at i * block.
            t_int w[6] = {0, (t_int)xs[i], (t_int)in.data(), (t_int)(left.data() + i * block),
                          (t_int)(right.data() + i * block), block};
            binaural_perform(w);
        }
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Drives the reference through the same blocks, moves and output layout as run_objects; the
// comparison of outputs depends on the two loops staying alike.
double run_reference(const std::vector<Source> &sources, std::vector<float> &left, std::vector<float> &right)
{
    std::vector<reference_filter> filters(objects);
    for (reference_filter &f : filters)
        std::memset(&f, 0, sizeof f);
    const auto start = clock_type::now();
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < objects; ++i) {
            if (b % move_every == 0) {
                float a, e;
                position(sources[i], b, a, e);
                reference_set_azimuth(&filters[i], a);
                reference_set_elevation(&filters[i], e);
            }
            reference_block(&filters[i], binaural_impulses, sources[i].signal.data() + b * block,
                            left.data() + i * block, right.data() + i * block, block);
        }
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// A NaN differs from itself under !=, so NaNs at the same index in both are let through as equal.
// b must be at least as long as a.
bool identical(const std::vector<float> &a, const std::vector<float> &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

// Scales the measured load to one second of work per second of sound: if 1000 objects take 0.1 s
// for 0.533 s of sound, one core could run about 5333.
double per_core(double seconds)
{
    const double realtime = blocks * block / rate;
    return objects * realtime / seconds;
}

} // namespace

int main()
{
    libpd_init();
    sys_lock();
    // The class must be registered before a patch can name binaural~.
    binaural_tilde_setup();
    sys_unlock();
    const std::vector<Source> sources = make_sources();
    void *patch = nullptr;
    const std::vector<t_binaural *> xs = make_objects(patch);
    if (static_cast<int>(xs.size()) != objects) {
        std::fprintf(stderr, "binaural_bench: could not make %d objects\n", objects);
        return 1;
    }

    // Read before the loop below, which selects other instruction sets.
    const std::string chosen = binaural_convolve_isa();
    std::vector<float> ref_left(objects * block), ref_right(objects * block);
    const double reference = run_reference(sources, ref_left, ref_right);
    std::printf("binaural~ at %.0f Hz, %d-frame blocks, %d objects, %d blocks each, a move every %d blocks\n",
                rate, block, objects, blocks, move_every);
    std::printf("  %-22s %10.0f objects per core\n", "scalar reference", per_core(reference));

    bool all_identical = true;
    for (const char *isa : {"sse2", "avx", "avx512f"}) {
        if (!binaural_convolve_use(isa))
            continue;
        // Fresh objects: the history must start from silence as the reference's does.
        libpd_closefile(patch);
        // The pointers taken from the closed patch are now dead. patch holds the new one, which
        // the next turn or the end of main closes.
        const std::vector<t_binaural *> fresh = make_objects(patch);
        std::vector<float> left(objects * block), right(objects * block);
        const double seconds = run_objects(fresh, sources, left, right);
        const bool same = identical(left, ref_left) && identical(right, ref_right);
        // One mismatch stays recorded to the end and makes the exit status 1; an instruction set
        // that was skipped does not affect it.
        all_identical = all_identical && same;
        std::printf("  %-22s %10.0f objects per core, %.1f times the reference, outputs %s\n",
                    (std::string("binaural~ (") + isa + ")").c_str(), per_core(seconds), reference / seconds,
                    same ? "bit-identical" : "DIFFER");
    }
    std::printf("  instruction set chosen at run time on this machine: %s\n", chosen.c_str());
    libpd_closefile(patch);
    return all_identical ? 0 : 1;
}
