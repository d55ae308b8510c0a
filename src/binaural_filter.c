#include "binaural_filter.h"

#include <math.h>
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
    return s >= 0.0 && s < 4294967296.0 ? (unsigned int)s : 0u;
}

void binaural_build_kernel(float kernel[2][BINAURAL_TAPS], const float (*table)[2][BINAURAL_TAPS],
    const float *azimuth_scale, const unsigned int *ring_start,
    unsigned int first_slot, unsigned int second_slot, float a, float e)
{
    float *to[2];
    int c, j;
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
            float s = azimuth_scale[ring + q] * a;
            unsigned int k = row_offset(s);
            w[q] = (float)(((double)k + 1.0) - (double)s);
            w_next[q] = 1.0f - w[q];
            row[q] = ring_start[ring + q] + k;
        }
        for (c = 0; c < 2; c++)
        {
            const float *lo = table[row[0]][c], *lo_next = table[row[0] + 1][c];
            const float *up = table[row[1]][c], *up_next = table[row[1] + 1][c];
            for (j = 0; j < BINAURAL_TAPS; j++)
                to[c][j] = (up[j] * w[1] + up_next[j] * w_next[1]) * ef
                    + (lo[j] * w[0] + lo_next[j] * w_next[0]) * lower_weight;
        }
    }
    else
    {
        /* between the 80-degree ring and the zenith */
        double s = 0.033333 * (double)a;
        unsigned int k = row_offset(s);
        float w = (float)(((double)k + 1.0) - s);
        float up = e - 8.0f, down = 9.0f - e;
        for (c = 0; c < 2; c++)
        {
            const float *zenith = table[367][c];
            const float *ring = table[360 + k][c], *ring_next = table[361 + k][c];
            for (j = 0; j < BINAURAL_TAPS; j++)
            {
                float top = zenith[j] * up;
                float near = ring[j] * w;
                to[c][j] = (float)((double)top
                    + (double)down * ((double)near + (double)ring_next[j] * (1.0 - (double)w)));
            }
        }
    }
}

static unsigned int float_bits(float f)
{
    unsigned int u;
    memcpy(&u, &f, sizeof u);
    return u;
}

void binaural_update_kernel(float kernel[2][BINAURAL_TAPS], t_binaural_kernel_source *source,
    const float (*table)[2][BINAURAL_TAPS], const float *azimuth_scale, const unsigned int *ring_start,
    unsigned int first_slot, unsigned int second_slot, float a, float e)
{
    /* compared by their bits: a position that is not a number builds the
       same kernel again only when it is the same not-a-number */
    if (source->generation == table_generation && source->table == (const void *)table
        && source->first_slot == first_slot && source->second_slot == second_slot
        && float_bits(source->azimuth) == float_bits(a)
        && float_bits(source->elevation) == float_bits(e))
        return;
    binaural_build_kernel(kernel, table, azimuth_scale, ring_start, first_slot, second_slot, a, e);
    source->azimuth = a;
    source->elevation = e;
    source->first_slot = first_slot;
    source->second_slot = second_slot;
    source->generation = table_generation;
    source->table = (const void *)table;
}

/* One pass: n outputs (at most BINAURAL_CHUNK) from the run whose last n
   samples are this pass's input. The lanes of a vector are consecutive
   outputs, so each keeps the scalar order of operations over the taps; a
   group of four vectors per ear keeps enough independent sums in flight to
   hide the adder's latency. One instance per instruction set. */
#define CONVOLVE_PASS(name, target, bytes)                                       \
target static void name(const float *run, const float *right_kernel,             \
    const float *left_kernel, float *left, float *right, int n)                  \
{                                                                                \
    typedef float vec __attribute__((vector_size(bytes)));                       \
    typedef float vec_unaligned __attribute__((vector_size(bytes), aligned(4))); \
    enum { width = (bytes) / 4, group = 4 * width };                             \
    int t0, i, j;                                                                \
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
        if (n - t0 >= group)                                                     \
        {                                                                        \
            vec_unaligned *rv = (vec_unaligned *)(right + t0);                   \
            vec_unaligned *lv = (vec_unaligned *)(left + t0);                    \
            rv[0] = r0; rv[1] = r1; rv[2] = r2; rv[3] = r3;                      \
            lv[0] = l0; lv[1] = l1; lv[2] = l2; lv[3] = l3;                      \
        }                                                                        \
        else                                                                     \
        {                                                                        \
            vec rs[4] = {r0, r1, r2, r3}, ls[4] = {l0, l1, l2, l3};              \
            for (i = 0; i < n - t0; i++)                                         \
            {                                                                    \
                right[t0 + i] = rs[i / width][i % width];                        \
                left[t0 + i] = ls[i / width][i % width];                         \
            }                                                                    \
        }                                                                        \
    }                                                                            \
}

typedef void (*t_convolve_pass)(const float *, const float *, const float *, float *, float *, int);

CONVOLVE_PASS(convolve_pass_avx512f, __attribute__((target("avx512f"))), 64)
CONVOLVE_PASS(convolve_pass_avx, __attribute__((target("avx"))), 32)
CONVOLVE_PASS(convolve_pass_sse2, , 16)

static const struct
{
    const char *name;
    const char *cpu_feature;
    t_convolve_pass pass;
} convolve_passes[] = {
    {"avx512f", "avx512f", convolve_pass_avx512f},
    {"avx", "avx", convolve_pass_avx},
    {"sse2", 0, convolve_pass_sse2},
};

#define CONVOLVE_PASSES (int)(sizeof(convolve_passes) / sizeof(convolve_passes[0]))

/* Chosen on first use, and only ever under Pd's lock. */
static int convolve_choice = -1;

static int convolve_supported(int i)
{
    __builtin_cpu_init();
    if (!convolve_passes[i].cpu_feature)
        return 1;
    /* __builtin_cpu_supports wants a literal */
    if (!strcmp(convolve_passes[i].cpu_feature, "avx512f"))
        return __builtin_cpu_supports("avx512f");
    return __builtin_cpu_supports("avx");
}

static int convolve_best(void)
{
    int i;
    for (i = 0; i < CONVOLVE_PASSES - 1; i++)
        if (convolve_supported(i))
            return i;
    return CONVOLVE_PASSES - 1;
}

void binaural_convolve(t_binaural_history *history, const float kernel[2][BINAURAL_TAPS],
    const float *in, float *left, float *right, int n)
{
    float *run = history->samples;
    if (convolve_choice < 0)
        convolve_choice = convolve_best();
    while (n > 0)
    {
        int m = n < BINAURAL_CHUNK ? n : BINAURAL_CHUNK;
        /* read the whole pass before writing: in may be an output */
        memcpy(run + BINAURAL_TAPS - 1, in, (size_t)m * sizeof(float));
        convolve_passes[convolve_choice].pass(run, kernel[0], kernel[1], left, right, m);
        memmove(run, run + m, (BINAURAL_TAPS - 1) * sizeof(float));
        in += m, left += m, right += m, n -= m;
    }
}

const char *binaural_convolve_isa(void)
{
    if (convolve_choice < 0)
        convolve_choice = convolve_best();
    return convolve_passes[convolve_choice].name;
}

int binaural_convolve_use(const char *isa)
{
    int i;
    for (i = 0; i < CONVOLVE_PASSES; i++)
        if (!strcmp(convolve_passes[i].name, isa) && convolve_supported(i))
        {
            convolve_choice = i;
            return 1;
        }
    return 0;
}
