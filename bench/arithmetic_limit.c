#include "arithmetic_limit.h"

#include <string.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* Runs step(count) with a count that takes about the given time; the
   calls per second of the fastest of its runs. */
static double fastest_rate(double (*step)(long), double seconds)
{
    long count = 1000;
    double best = 0.0, start = now();
    while (now() - start < seconds)
    {
        double t0 = now(), work = step(count), t = now() - t0;
        if (t < 0.002)
            count *= 2;
        else if (work / t > best)
            best = work / t;
    }
    return best;
}

/* A hundred dependent additions a round. */
static double add_chain(long rounds)
{
    unsigned long a = 0;
    long i;
    for (i = 0; i < rounds; i++)
        __asm__ volatile(".rept 100\n\taddq $1, %0\n\t.endr" : "+r"(a));
    return 100.0 * (double)rounds;
}

double clock_rate(double seconds)
{
    return fastest_rate(add_chain, seconds);
}

/* Twelve independent sums, each a multiply then an add per round: more
   than the adders' latency times their number, so both multiply and both
   add pipes stay busy. The empty statement between products keeps the
   compiler from taking x * k as one value. */
#define KEEP(v) __asm__("" : "+x"(v))
#define PEAK(name, target, bytes)                                                \
target static double name(long rounds)                                          \
{                                                                                \
    typedef float vec __attribute__((vector_size(bytes)));                       \
    vec x = {0}, k = {0}, a0 = {0}, a1 = {0}, a2 = {0}, a3 = {0}, a4 = {0};      \
    vec a5 = {0}, a6 = {0}, a7 = {0}, a8 = {0}, a9 = {0}, a10 = {0}, a11 = {0};  \
    long i;                                                                      \
    x += 1e-20f;                                                                 \
    k += 1.0f;                                                                   \
    for (i = 0; i < rounds; i++)                                                 \
    {                                                                            \
        a0 = a0 + x * k; KEEP(k); a1 = a1 + x * k; KEEP(k);                      \
        a2 = a2 + x * k; KEEP(k); a3 = a3 + x * k; KEEP(k);                      \
        a4 = a4 + x * k; KEEP(k); a5 = a5 + x * k; KEEP(k);                      \
        a6 = a6 + x * k; KEEP(k); a7 = a7 + x * k; KEEP(k);                      \
        a8 = a8 + x * k; KEEP(k); a9 = a9 + x * k; KEEP(k);                      \
        a10 = a10 + x * k; KEEP(k); a11 = a11 + x * k; KEEP(k);                  \
    }                                                                            \
    a0 = a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11;            \
    __asm__ volatile("" : : "x"(a0));                                            \
    return 12.0 * (double)(bytes / 4) * (double)rounds;                          \
}

PEAK(peak_avx512f, __attribute__((target("avx512f"))), 64)
PEAK(peak_avx, __attribute__((target("avx"))), 32)
PEAK(peak_sse2, , 16)

double peak_multiply_adds(const char *isa, double seconds)
{
    if (!strcmp(isa, "avx512f"))
        return fastest_rate(peak_avx512f, seconds);
    if (!strcmp(isa, "avx"))
        return fastest_rate(peak_avx, seconds);
    if (!strcmp(isa, "sse2"))
        return fastest_rate(peak_sse2, seconds);
    return 0.0;
}

int vector_floats(const char *isa)
{
    return !strcmp(isa, "avx512f") ? 16 : !strcmp(isa, "avx") ? 8 : !strcmp(isa, "sse2") ? 4 : 0;
}
