// Lists per second on the whole road: a list of 4 atoms to a patch that
// sends it straight back, through the node as a script calls it, beside
// the same road through libpd's C API alone.
#include <chrono>
#include <cstdio>
#include <string>

#include "engine.hpp"
#include "z_libpd.h"
#include "z_queued.h"

#ifndef VORN_BENCH_LISTS
// The count can be set from the compiler's command line.
#define VORN_BENCH_LISTS 200000
#endif

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int lists = VORN_BENCH_LISTS;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The node, through the engine's method calls, each call site bound once.
double through_node(const char *library, const char *patch_dir)
{
    using host::Value;
    host::Engine engine(library);
    host::Instance vorn = engine.create("Vorn");
    engine.call(vorn, "init", {Value(0), Value(2), Value(48000), Value(256)});
    engine.call(vorn, "openPatch", {Value::utf8("echo.pd"), Value::utf8(patch_dir)});
    // Takes out whatever is already waiting, so that the timed loop starts with an empty queue and
    // reads its own echoes.
    while (engine.call(vorn, "has_message").as_bool())
        engine.call(vorn, "get_next");
    // Looked up before the clock starts, so the loop does not pay for finding methods by name.
    const host::MethodRecord &start_message = engine.method(vorn, "start_message");
    const host::MethodRecord &add_float = engine.method(vorn, "add_float");
    const host::MethodRecord &finish_list = engine.method(vorn, "finish_list");
    const host::MethodRecord &has_message = engine.method(vorn, "has_message");
    const host::MethodRecord &get_next = engine.method(vorn, "get_next");
    // The argument arrays below hold pointers into these values, which must therefore outlive the
    // loop.
    Value four(4), one(1.0), two(2.0), three(3.0), name = Value::utf8("echo");
    godot_variant *four_arg[] = {four.raw()}, *one_arg[] = {one.raw()}, *two_arg[] = {two.raw()},
                  *three_arg[] = {three.raw()}, *name_arg[] = {name.raw()};
    double sum = 0;
    const auto start = clock_type::now();
    for (int i = 0; i < lists; ++i) {
        // The first atom carries the loop index, which lets the sum afterwards show whether every
        // list came back.
        Value first(static_cast<double>(i));
        godot_variant *first_arg[] = {first.raw()};
        // The count announced here matches the four add_float calls that follow; finish_list then
        // sends the list to the name echo.
        engine.call(vorn, start_message, four_arg, 1);
        engine.call(vorn, add_float, first_arg, 1);
        engine.call(vorn, add_float, one_arg, 1);
        engine.call(vorn, add_float, two_arg, 1);
        engine.call(vorn, add_float, three_arg, 1);
        engine.call(vorn, finish_list, name_arg, 1);
        if (engine.call(vorn, has_message, nullptr, 0).as_bool())
            sum += engine.call(vorn, get_next, nullptr, 0).item(0).as_real();
    }
    const double elapsed = seconds_since(start);
    engine.destroy(vorn);
    // The indices 0 to lists - 1 add up to lists * (lists - 1) / 2, which is 19999900000 for
    // 200000 lists. The cast makes the product a double, as it would overflow an int.
    if (sum != static_cast<double>(lists) * (lists - 1) / 2)
        std::fprintf(stderr, "lists_bench: the node's road lost lists\n");
    return elapsed;
}

// At namespace scope because the list hook has no parameter for user data.
double received_sum = 0;

// Adds the first atom of each list, the loop index; empty lists and lists that start with another
// type add nothing.
void on_list(const char *, int argc, t_atom *argv)
{
    if (argc > 0 && libpd_is_float(argv))
        received_sum += libpd_get_float(argv);
}

// libpd alone: the engine linked into this program, with a list hook.
double through_libpd(const char *patch_dir)
{
    libpd_set_queued_listhook(on_list);
    libpd_queued_init();
    libpd_init_audio(0, 2, 48000);
    // Lists the patch sends to to_vorn reach the hook through this binding.
    libpd_bind("to_vorn");
    libpd_openfile("echo.pd", patch_dir);
    // Delivers what loading the patch has queued; the sum is cleared after this so that none of it
    // counts.
    libpd_queued_receive_pd_messages();
    received_sum = 0;
    const auto start = clock_type::now();
    for (int i = 0; i < lists; ++i) {
        libpd_start_message(4);
        // A float holds whole numbers exactly up to 16777216, so a larger count of lists would
        // make the sum inexact.
        libpd_add_float(static_cast<float>(i));
        libpd_add_float(1.0f);
        libpd_add_float(2.0f);
        libpd_add_float(3.0f);
        libpd_finish_list("echo");
        // on_list runs inside this call, on this thread, so received_sum needs no lock.
        libpd_queued_receive_pd_messages();
    }
    const double elapsed = seconds_since(start);
    if (received_sum != static_cast<double>(lists) * (lists - 1) / 2)
        std::fprintf(stderr, "lists_bench: libpd's road lost lists\n");
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBVORN.so PATCH_DIR\n", argv[0]);
        return 2;
    }
    const double node = through_node(argv[1], argv[2]);
    const double libpd = through_libpd(argv[2]);
    std::printf("lists of 4 atoms there and back, %d lists\n", lists);
    std::printf("  %-34s %10.0f lists/s\n", "through the node, as scripts call", lists / node);
    std::printf("  %-34s %10.0f lists/s\n", "through libpd's C API alone", lists / libpd);
    // Both times cover the same number of lists, so their ratio is the ratio per list.
    std::printf("  the node's cost per list: %.2f times libpd's\n", node / libpd);
    return 0;
}
