// Where the time of a list there and back goes, for lists of 1, 4, 64 and
// 1021 atoms to a patch that sends them straight back:
//   - libpd alone: its builder, the patch, its ring and its hook;
//   - the engine's own operations that the node asks for: the list's Array
//     of reals, the queue's push and pop;
//   - the node's methods called directly (its code linked in), with the
//     engine values they take made once.
// The node's own share is the third less the other two: everything its code
// runs but libpd's functions and the engine's operations.
//
//   list_share_bench PATCH_DIR            the table of figures
//   list_share_bench PATCH_DIR ATOMS N    only N lists through the node, for a profiler
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine.hpp"
#include "vorn.hpp"
#include "z_libpd.h"
#include "z_queued.h"

extern "C" {
void godot_gdnative_init(godot_gdnative_init_options *);
void godot_nativescript_init(void *);
void godot_gdnative_terminate(godot_gdnative_terminate_options *);
}

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int rounds = 7;

// Nanoseconds a list, the best of several rounds: the least disturbed.
template <class Body>
double ns_per_list(int lists, Body body)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = clock_type::now();
        for (int i = 0; i < lists; ++i)
            body(i);
        best = std::min(best, std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / lists);
    }
    return best;
}

double hook_sum = 0;

// What the node's hook has to do at the least: read every atom.
void read_list(const char *, int argc, t_atom *argv)
{
    for (int i = 0; i < argc; ++i)
        if (libpd_is_float(argv + i))
            hook_sum += libpd_get_float(argv + i);
}

struct Figures {
    double libpd, engine, node;
    double own() const { return node - libpd - engine; }
};

Figures measure(godot::Vorn &vorn, const godot::String &echo, int atoms, int lists)
{
    Figures f{};
    double sum = 0;

    // The node, as a script calls it, without the engine's call machinery.
    f.node = ns_per_list(lists, [&](int i) {
        vorn.start_message(atoms);
        for (int a = 0; a < atoms; ++a)
            vorn.add_float(static_cast<float>(i + a));
        vorn.finish_list(echo);
        if (vorn.has_message())
            sum += static_cast<double>(vorn.get_next().size());
    });

    // libpd alone, with the node's hook taken out for the while.
    libpd_set_queued_listhook(read_list);
    f.libpd = ns_per_list(lists, [&](int i) {
        libpd_start_message(atoms);
        for (int a = 0; a < atoms; ++a)
            libpd_add_float(static_cast<float>(i + a));
        libpd_finish_list("echo");
        libpd_queued_receive_pd_messages();
    });
    libpd_set_queued_listhook(pd::PdBase::_list);

    // The engine's operations the node asks for, and nothing else.
    godot::Array queue;
    f.engine = ns_per_list(lists, [&](int i) {
        godot::Array list;
        for (int a = 0; a < atoms; ++a)
            list.push_back(godot::Variant(static_cast<float>(i + a)));
        queue.push_back(godot::Variant(list));
        sum += static_cast<double>(static_cast<godot::Array>(queue.pop_front()).size());
    });
    if (sum == 0)
        std::fprintf(stderr, "list_share_bench: no list came back\n");
    return f;
}

// The profiler's run: collected from here in (callgrind --toggle-collect).
__attribute__((noinline)) double profile_lists(godot::Vorn &vorn, const godot::String &echo, int atoms, int lists)
{
    double sum = 0;
    for (int i = 0; i < lists; ++i) {
        vorn.start_message(atoms);
        for (int a = 0; a < atoms; ++a)
            vorn.add_float(static_cast<float>(a));
        vorn.finish_list(echo);
        if (vorn.has_message())
            sum += static_cast<double>(vorn.get_next().size());
    }
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s PATCH_DIR [ATOMS LISTS]\n", argv[0]);
        return 2;
    }
    using host::Value;
    host::Engine engine(host::EntryPoints{godot_gdnative_init, godot_nativescript_init, godot_gdnative_terminate});
    host::Instance instance = engine.create("Vorn");
    if (engine.call(instance, "init", {Value(0), Value(2), Value(48000), Value(256)}).as_int() != 0 ||
        engine.call(instance, "openPatch", {Value::utf8("echo.pd"), Value::utf8(argv[1])}).as_int() == 0) {
        std::fprintf(stderr, "list_share_bench: the engine did not start\n");
        return 1;
    }
    auto &vorn = *static_cast<godot::Vorn *>(instance.user_data);
    const godot::String echo("echo");

    if (argc == 4) {
        const int atoms = std::atoi(argv[2]), lists = std::atoi(argv[3]);
        const double sum = profile_lists(vorn, echo, atoms, lists);
        engine.destroy(instance);
        return sum == static_cast<double>(atoms) * lists ? 0 : 1;
    }

    std::printf("a list there and back, nanoseconds a list (best of %d rounds)\n", rounds);
    std::printf("  %6s %10s %10s %10s %12s %14s\n", "atoms", "libpd", "engine", "node", "node's own", "own/libpd");
    Figures four{}, many{};
    for (const int atoms : {1, 4, 64, 1021}) {
        const int lists = atoms > 100 ? 5000 : 100000;
        const Figures f = measure(vorn, echo, atoms, lists);
        std::printf("  %6d %10.1f %10.1f %10.1f %12.1f %14.2f\n", atoms, f.libpd, f.engine, f.node, f.own(),
                    f.own() / f.libpd);
        if (atoms == 4)
            four = f;
        if (atoms == 1021)
            many = f;
    }
    std::printf("  the node's own cost of a 4-atom list: %.1f ns, libpd's %.1f ns\n", four.own(), four.libpd);
    std::printf("  the node's own cost of each atom past the fourth: %.2f ns\n", (many.own() - four.own()) / (1021 - 4));
    engine.destroy(instance);
    return 0;
}
