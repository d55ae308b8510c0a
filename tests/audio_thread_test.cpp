// What the audio thread does while the stream plays: no allocation at all,
// through Pd, binaural~, the ring of lists and the volume. Every allocation
// of the process is counted; a Pd object of the test's own tells which
// thread runs Pd's signal processing.
#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "jack_env.hpp"
#include "m_pd.h"
#include "vorn_host.hpp"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void sys_lock(void);
void sys_unlock(void);
}

namespace {

std::atomic<bool> audio_thread_known{false};
pthread_t audio_thread;
std::atomic<bool> counting{false};
std::atomic<long> audio_allocations{0};

void note_allocation()
{
    if (counting.load(std::memory_order_relaxed) && audio_thread_known.load(std::memory_order_acquire) &&
        pthread_equal(pthread_self(), audio_thread))
        audio_allocations.fetch_add(1, std::memory_order_relaxed);
}

// thread_probe~: records the thread that runs its perform routine.
t_class *probe_class;

struct t_probe {
    t_object x_obj;
    t_float signal;
};

t_int *probe_perform(t_int *w)
{
    if (!audio_thread_known.load(std::memory_order_relaxed)) {
        audio_thread = pthread_self();
        audio_thread_known.store(true, std::memory_order_release);
    }
    return w + 2;
}

void probe_dsp(t_probe *x, t_signal **)
{
    dsp_add(probe_perform, 1, x);
}

void *probe_new()
{
    return pd_new(probe_class);
}

void probe_setup()
{
    probe_class = class_new(gensym("thread_probe~"), reinterpret_cast<t_newmethod>(probe_new), nullptr,
                            sizeof(t_probe), CLASS_DEFAULT, A_NULL);
    class_domainsignalin(probe_class, offsetof(t_probe, signal));
    class_addmethod(probe_class, reinterpret_cast<t_method>(probe_dsp), gensym("dsp"), A_CANT, A_NULL);
}

} // namespace

// Every allocation of the process passes here first.
extern "C" void *malloc(size_t n)
{
    note_allocation();
    return __libc_malloc(n);
}

extern "C" void *calloc(size_t n, size_t size)
{
    note_allocation();
    return __libc_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t n)
{
    note_allocation();
    return __libc_realloc(p, n);
}

extern "C" void *memalign(size_t alignment, size_t n)
{
    note_allocation();
    return __libc_memalign(alignment, n);
}

extern "C" int posix_memalign(void **p, size_t alignment, size_t n)
{
    note_allocation();
    *p = __libc_memalign(alignment, n);
    return *p ? 0 : 12;
}

extern "C" void *aligned_alloc(size_t alignment, size_t n)
{
    note_allocation();
    return __libc_memalign(alignment, n);
}

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::str;

TEST(AudioThread, AllocatesNothingWhileTheStreamPlays)
{
    std::string error;
    ASSERT_TRUE(vorn_test::use_test_jack_server(&error)) << error;
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    sys_lock();
    probe_setup();
    sys_unlock();
    ASSERT_GT(node.call_int("openPatch", {str("audio_thread.pd"), str(VORN_TEST_PATCHES)}), 0);
    node.call("set_volume", {Value(0.5)});
    node.call("computeAudio", {Value(true)});
    node.call("streamstart");
    for (int i = 0; i < 200 && !audio_thread_known.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(audio_thread_known.load()) << "Pd's signal processing never ran";
    // The first periods may set up the thread; count from a settled stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    counting = true;
    int lists = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        // The script thread keeps working meanwhile: only the audio thread counts.
        node.call("set_volume", {Value(0.5)});
        while (node.call("has_message").as_bool()) {
            node.call("get_next");
            ++lists;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    counting = false;
    node.call("stop");
    EXPECT_EQ(audio_allocations.load(), 0);
    // The metro sends a list every 5 ms from the audio thread.
    EXPECT_GT(lists, 100);
}
