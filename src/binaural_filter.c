#include "binaural_filter.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

/* Starts at 1, so that a source never built never matches. */
static unsigned int table_generation = 1;

void binaural_table_changed(void)
{
    if (++table_generation == 0)
        table_generation = 1;
}

/* The integer part of a non-negative scale position; a position that is
   not a number reads the ring's first row. */
static unsigned int row_offset(double s)
{
    /* The range is tested first because casting a double that does not fit an unsigned int is
       undefined; 4294967296 is 2 to the 32nd. */
    return s >= 0.0 && s < 4294967296.0 ? (unsigned int)s : 0u;
}

/* One column between two rings; restrict lets the compiler vectorise it. */
static inline __attribute__((always_inline)) void mix_rings(float *restrict to,
    const float *lo, const float *lo_next, const float *up, const float *up_next,
    const float w[2], const float w_next[2], float ef, float lower_weight)
{
    int j;
    for (j = 0; j < BINAURAL_TAPS; j++)
        to[j] = (up[j] * w[1] + up_next[j] * w_next[1]) * ef
            + (lo[j] * w[0] + lo_next[j] * w_next[0]) * lower_weight;
}

/* One column between the 80-degree ring and the zenith. */
static inline __attribute__((always_inline)) void mix_zenith(float *restrict to,
    const float *zenith, const float *ring, const float *ring_next, float w, float up, float down)
{
    int j;
    for (j = 0; j < BINAURAL_TAPS; j++)
    {
        float top = zenith[j] * up;
        float near = ring[j] * w;
        to[j] = (float)((double)top
            + (double)down * ((double)near + (double)ring_next[j] * (1.0 - (double)w)));
    }
}

/* The build, inlined into one function per instruction set. */
static inline __attribute__((always_inline)) void build_kernel(float kernel[2][BINAURAL_TAPS],
    const float (*table)[2][BINAURAL_TAPS], unsigned int first_slot, unsigned int second_slot,
    float a, float e)
{
    float *to[2];
    int c;
    to[0] = kernel[first_slot];
    to[1] = kernel[second_slot];
    if (e < 8.0f)
    {
        /* between two elevation rings */
        int ring = (int)floor((double)e);
        float ef = (float)((double)e - (double)ring);
        float lower_weight = 1.0f - ef;
        unsigned int row[2];
        float w[2], w_next[2];
        int q;
        ring += 4;
        for (q = 0; q < 2; q++)
        {
            float s = binaural_ring_scale[ring + q] * a;
            unsigned int k = row_offset(s);
            w[q] = (float)(((double)k + 1.0) - (double)s);
            w_next[q] = 1.0f - w[q];
            row[q] = binaural_ring_start[ring + q] + k;
        }
        for (c = 0; c < 2; c++)
            mix_rings(to[c], table[row[0]][c], table[row[0] + 1][c], table[row[1]][c],
                table[row[1] + 1][c], w, w_next, ef, lower_weight);
    }
    else
    {
        /* between the 80-degree ring and the zenith */
        const unsigned int top = binaural_ring_start[BINAURAL_RINGS - 1];
        double s = BINAURAL_ZENITH_PATH_SCALE * (double)a;
        unsigned int k = row_offset(s);
        float w = (float)(((double)k + 1.0) - s);
        float up = e - 8.0f, down = 9.0f - e;
        for (c = 0; c < 2; c++)
            mix_zenith(to[c], table[BINAURAL_ZENITH_ROW][c], table[top + k][c], table[top + k + 1][c], w,
                up, down);
    }
}

#define KERNEL_BUILD(name, target)                                                           \
target static void name(float kernel[2][BINAURAL_TAPS], const float (*table)[2][BINAURAL_TAPS], \
    unsigned int first_slot, unsigned int second_slot, float a, float e)                     \
{                                                                                            \
    build_kernel(kernel, table, first_slot, second_slot, a, e);                              \
}

KERNEL_BUILD(build_kernel_avx512f, __attribute__((target("avx512f"))))
KERNEL_BUILD(build_kernel_avx, __attribute__((target("avx"))))
KERNEL_BUILD(build_kernel_sse2, )

/* One pass: n outputs (at most BINAURAL_CHUNK) from the run whose sample
   BINAURAL_TAPS - 1 is the pass's first input; half holds the same run
   32 bytes further into a cache line (see binaural_convolve). The lanes
   of a vector are consecutive outputs, so each keeps the scalar order of
   operations over the taps; a group of four vectors per ear keeps enough
   independent sums in flight to hide the adder's latency. */
typedef void (*t_convolve_pass)(const float *run, const float *half, const float *right_kernel,
    const float *left_kernel, float *left, float *right, int n);

/* Stores a group of sums: whole vectors, or the lanes that are outputs. */
#define STORE_GROUP(vec, vec_unaligned, width, group)                            \
    if (n - t0 >= group)                                                         \
    {                                                                            \
        vec_unaligned *rv = (vec_unaligned *)(right + t0);                       \
        vec_unaligned *lv = (vec_unaligned *)(left + t0);                        \
        rv[0] = r0; rv[1] = r1; rv[2] = r2; rv[3] = r3;                          \
        lv[0] = l0; lv[1] = l1; lv[2] = l2; lv[3] = l3;                          \
    }                                                                            \
    else                                                                         \
    {                                                                            \
        vec rs[4] = {r0, r1, r2, r3}, ls[4] = {l0, l1, l2, l3};                  \
        for (i = 0; i < n - t0; i++)                                             \
        {                                                                        \
            right[t0 + i] = rs[i / width][i % width];                            \
            left[t0 + i] = ls[i / width][i % width];                             \
        }                                                                        \
    }

/* The pass in plain vector C, for the instruction sets without one of
   their own: the windows slide over the run with unaligned loads. */
#define CONVOLVE_PASS(name, target, bytes)                                       \
target static void name(const float *run, const float *half,                     \
    const float *right_kernel, const float *left_kernel, float *left,            \
    float *right, int n)                                                         \
{                                                                                \
    typedef float vec __attribute__((vector_size(bytes)));                       \
    typedef float vec_unaligned __attribute__((vector_size(bytes), aligned(4))); \
    enum { width = (bytes) / 4, group = 4 * width };                             \
    int t0, i, j;                                                                \
    (void)half;                                                                  \
    for (t0 = 0; t0 < n; t0 += group)                                            \
    {                                                                            \
        vec r0 = {0}, r1 = {0}, r2 = {0}, r3 = {0};                              \
        vec l0 = {0}, l1 = {0}, l2 = {0}, l3 = {0};                              \
        for (j = 0; j < BINAURAL_TAPS; j++)                                      \
        {                                                                        \
            const float *h = run + (BINAURAL_TAPS - 1) + t0 - j;                 \
            float kr = right_kernel[j], kl = left_kernel[j];                     \
            vec h0 = *(const vec_unaligned *)(h);                                \
            vec h1 = *(const vec_unaligned *)(h + width);                        \
            vec h2 = *(const vec_unaligned *)(h + 2 * width);                    \
            vec h3 = *(const vec_unaligned *)(h + 3 * width);                    \
            r0 = h0 * kr + r0; r1 = h1 * kr + r1;                                \
            r2 = h2 * kr + r2; r3 = h3 * kr + r3;                                \
            l0 = h0 * kl + l0; l1 = h1 * kl + l1;                                \
            l2 = h2 * kl + l2; l3 = h3 * kl + l3;                                \
        }                                                                        \
        STORE_GROUP(vec, vec_unaligned, width, group)                            \
    }                                                                            \
}

CONVOLVE_PASS(convolve_pass_avx512f, __attribute__((target("avx512f"))), 64)
CONVOLVE_PASS(convolve_pass_sse2, , 16)

/* The AVX pass. Loads are what bound it: each window is loaded once for
   both ears, and from whichever copy of the run holds it within one cache
   line (a load split over two lines costs about two). run starts a cache
   line and half sits 32 bytes into one, so the 8-sample window at element
   k of the run splits in run exactly when k % 16 > 8, and then not in
   half. The compiler, left to itself, folds each load into both multiplies
   or hoists loads and spills them; one statement per tap keeps the order
   below: multiply, then add, into each of the eight sums. */
#define AVX_TAP(P0, P1, P2, P3, J)                                                     \
    __asm__("vbroadcastss %c[j](%[kr]), %%ymm14\n\t"                                   \
            "vbroadcastss %c[j](%[kl]), %%ymm15\n\t"                                   \
            "vmovups %c[o0](%[p0]), %%ymm12\n\t"                                       \
            "vmulps %%ymm12, %%ymm14, %%ymm13\n\tvaddps %%ymm13, %[r0], %[r0]\n\t"     \
            "vmulps %%ymm12, %%ymm15, %%ymm12\n\tvaddps %%ymm12, %[l0], %[l0]\n\t"     \
            "vmovups %c[o1](%[p1]), %%ymm12\n\t"                                       \
            "vmulps %%ymm12, %%ymm14, %%ymm13\n\tvaddps %%ymm13, %[r1], %[r1]\n\t"     \
            "vmulps %%ymm12, %%ymm15, %%ymm12\n\tvaddps %%ymm12, %[l1], %[l1]\n\t"     \
            "vmovups %c[o2](%[p2]), %%ymm12\n\t"                                       \
            "vmulps %%ymm12, %%ymm14, %%ymm13\n\tvaddps %%ymm13, %[r2], %[r2]\n\t"     \
            "vmulps %%ymm12, %%ymm15, %%ymm12\n\tvaddps %%ymm12, %[l2], %[l2]\n\t"     \
            "vmovups %c[o3](%[p3]), %%ymm12\n\t"                                       \
            "vmulps %%ymm12, %%ymm14, %%ymm13\n\tvaddps %%ymm13, %[r3], %[r3]\n\t"     \
            "vmulps %%ymm12, %%ymm15, %%ymm12\n\tvaddps %%ymm12, %[l3], %[l3]"         \
            : [r0] "+x"(r0), [r1] "+x"(r1), [r2] "+x"(r2), [r3] "+x"(r3),              \
              [l0] "+x"(l0), [l1] "+x"(l1), [l2] "+x"(l2), [l3] "+x"(l3)               \
            : [p0] "r"(P0), [p1] "r"(P1), [p2] "r"(P2), [p3] "r"(P3),                  \
              [o0] "i"(4 * (0 - (J))), [o1] "i"(4 * (8 - (J))),                        \
              [o2] "i"(4 * (16 - (J))), [o3] "i"(4 * (24 - (J))),                      \
              [j] "i"(4 * (J)), [kr] "r"(kr), [kl] "r"(kl),                            \
              "m"(*(const float(*)[16])kr), "m"(*(const float(*)[16])kl)               \
            : "xmm12", "xmm13", "xmm14", "xmm15");

/* The copy that holds window element k within one line, k counted from
   the start of the run, for a group that starts on a multiple of 16. */
#define AVX_COPY(k) ((((k) & 15) > 8) ? o : h)
#define AVX_STEP(J) AVX_TAP(AVX_COPY(127 - (J)), AVX_COPY(135 - (J)), AVX_COPY(143 - (J)), \
    AVX_COPY(151 - (J)), J)

__attribute__((target("avx"))) static void convolve_pass_avx(const float *run, const float *half,
    const float *right_kernel, const float *left_kernel, float *left, float *right, int n)
{
    typedef float vec __attribute__((vector_size(32)));
    typedef float vec_unaligned __attribute__((vector_size(32), aligned(4)));
    enum { width = 8, group = 32 };
    int t0, i, jb;
    for (t0 = 0; t0 < n; t0 += group)
    {
        vec r0 = {0}, r1 = {0}, r2 = {0}, r3 = {0};
        vec l0 = {0}, l1 = {0}, l2 = {0}, l3 = {0};
        /* h and o point at the window of tap jb in either copy */
        const float *h = run + (BINAURAL_TAPS - 1) + t0, *o = half + (BINAURAL_TAPS - 1) + t0;
        const float *kr = right_kernel, *kl = left_kernel;
        for (jb = 0; jb < BINAURAL_TAPS; jb += 16, h -= 16, o -= 16, kr += 16, kl += 16)
        {
            AVX_STEP(0) AVX_STEP(1) AVX_STEP(2) AVX_STEP(3) AVX_STEP(4) AVX_STEP(5) AVX_STEP(6)
            AVX_STEP(7) AVX_STEP(8) AVX_STEP(9) AVX_STEP(10) AVX_STEP(11) AVX_STEP(12)
            AVX_STEP(13) AVX_STEP(14) AVX_STEP(15)
        }
        STORE_GROUP(vec, vec_unaligned, width, group)
    }
}

typedef void (*t_kernel_build)(float kernel[2][BINAURAL_TAPS], const float (*table)[2][BINAURAL_TAPS],
    unsigned int first_slot, unsigned int second_slot, float a, float e);

static const struct
{
    const char *name;
    const char *cpu_feature;
    t_convolve_pass pass;
    t_kernel_build build;
} filter_builds[] = {
    {"avx512f", "avx512f", convolve_pass_avx512f, build_kernel_avx512f},
    {"avx", "avx", convolve_pass_avx, build_kernel_avx},
    {"sse2", 0, convolve_pass_sse2, build_kernel_sse2},
};

#define FILTER_BUILDS (int)(sizeof(filter_builds) / sizeof(filter_builds[0]))

/* Chosen on first use, and only ever under Pd's lock. */
static int filter_choice = -1;

static int filter_supported(int i)
{
    __builtin_cpu_init();
    if (!filter_builds[i].cpu_feature)
        return 1;
    /* __builtin_cpu_supports wants a literal */
    if (!strcmp(filter_builds[i].cpu_feature, "avx512f"))
        return __builtin_cpu_supports("avx512f");
    return __builtin_cpu_supports("avx");
}

static int filter_best(void)
{
    int i;
    for (i = 0; i < FILTER_BUILDS - 1; i++)
        if (filter_supported(i))
            return i;
    return FILTER_BUILDS - 1;
}

static int filter_build(void)
{
    if (filter_choice < 0)
        filter_choice = filter_best();
    return filter_choice;
}

void binaural_build_kernel(float kernel[2][BINAURAL_TAPS], const float (*table)[2][BINAURAL_TAPS],
    unsigned int first_slot, unsigned int second_slot, float a, float e)
{
    filter_builds[filter_build()].build(kernel, table, first_slot, second_slot, a, e);
}

static unsigned int float_bits(float f)
{
    unsigned int u;
    memcpy(&u, &f, sizeof u);
    return u;
}

void binaural_update_kernel(float kernel[2][BINAURAL_TAPS], t_binaural_kernel_source *source,
    const float (*table)[2][BINAURAL_TAPS], unsigned int first_slot, unsigned int second_slot,
    float a, float e)
{
    /* compared by their bits: a position that is not a number builds the
       same kernel again only when it is the same not-a-number */
    if (source->generation == table_generation && source->table == (const void *)table
        && source->first_slot == first_slot && source->second_slot == second_slot
        && float_bits(source->azimuth) == float_bits(a)
        && float_bits(source->elevation) == float_bits(e))
        return;
    binaural_build_kernel(kernel, table, first_slot, second_slot, a, e);
    source->azimuth = a;
    source->elevation = e;
    source->first_slot = first_slot;
    source->second_slot = second_slot;
    source->generation = table_generation;
    source->table = (const void *)table;
}

/* Copies n floats forwards: to memory apart from the source, or before it.
   At these sizes a call of memcpy, or the string instruction the compiler
   puts in its place, costs more than the copy. */
static void copy_floats(float *to, const float *from, int n)
{
    typedef float vec __attribute__((vector_size(16), aligned(4)));
    int i = 0;
    for (; i + 4 <= n; i += 4)
        *(vec *)(to + i) = *(const vec *)(from + i);
    for (; i < n; i++)
        to[i] = from[i];
}

/* The history holds two copies of one run of samples, BINAURAL_COPY_DISTANCE
   floats apart, which is 32 bytes past a multiple of 64: wherever a pass
   starts, one copy starts a cache line when the other starts half-way into
   one. A pass reads the BINAURAL_TAPS - 1 samples before it and its own
   from history->start on, and writes its own after them; the history moves
   back to the front of the copies only when the next pass would not fit,
   or would not start on a multiple of 8. */
void binaural_convolve(t_binaural_history *history, const float kernel[2][BINAURAL_TAPS],
    const float *in, float *left, float *right, int n)
{
    float *first = (float *)(((uintptr_t)history->samples + 63) & ~(uintptr_t)63);
    float *second = first + BINAURAL_COPY_DISTANCE;
    t_convolve_pass pass = filter_builds[filter_build()].pass;
    while (n > 0)
    {
        int m = n < BINAURAL_CHUNK ? n : BINAURAL_CHUNK;
        unsigned int s = history->start;
        if (s % 8 || s + (BINAURAL_TAPS - 1) + m + (BINAURAL_LANES - 1) > BINAURAL_RUN)
        {
            copy_floats(first, first + s, BINAURAL_TAPS - 1);
            copy_floats(second, second + s, BINAURAL_TAPS - 1);
            s = 0;
        }
        /* read the whole pass before writing: in may be an output */
        copy_floats(first + s + (BINAURAL_TAPS - 1), in, m);
        copy_floats(second + s + (BINAURAL_TAPS - 1), in, m);
        if (s % 16 == 0)
            pass(first + s, second + s, kernel[0], kernel[1], left, right, m);
        else
            pass(second + s, first + s, kernel[0], kernel[1], left, right, m);
        history->start = s + (unsigned int)m;
        in += m, left += m, right += m, n -= m;
    }
}

const char *binaural_convolve_isa(void)
{
    return filter_builds[filter_build()].name;
}

int binaural_convolve_use(const char *isa)
{
    int i;
    for (i = 0; i < FILTER_BUILDS; i++)
        if (!strcmp(filter_builds[i].name, isa) && filter_supported(i))
        {
            filter_choice = i;
            return 1;
        }
    return 0;
}
