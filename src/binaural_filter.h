/* The filter of binaural~: the kernel build from the response table and
   the 128-tap convolution. Every output is the sum over ascending taps of
   tap times input, each step a multiply then an add in single precision,
   so every build and instruction set gives the same bits. */
#ifndef VORN_BINAURAL_FILTER_H
#define VORN_BINAURAL_FILTER_H

#include "binaural_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Samples convolved per pass, and the most outputs computed together. */
#define BINAURAL_CHUNK 64
#define BINAURAL_LANES 64

/* The floats of one copy of the run: room for four passes after the
   BINAURAL_TAPS - 1 samples before them, and for the lanes of a last group
   beyond the newest sample. The second copy starts BINAURAL_COPY_DISTANCE
   floats after the first: 8 past a multiple of 16, half a cache line. */
#define BINAURAL_RUN 448
#define BINAURAL_COPY_DISTANCE 456

/* The input as one run, held twice: the last BINAURAL_TAPS - 1 samples of
   earlier blocks, oldest first, from start on, then the samples of the
   pass, so that the window of every output is contiguous. The first copy
   starts at the first 64-byte boundary in samples. */
typedef struct _binaural_history
{
    unsigned int start;
    float samples[15 + BINAURAL_COPY_DISTANCE + BINAURAL_RUN];
} t_binaural_history;

/* What a kernel was built from: the position, the table and the table's
   generation. All zero before the first build. */
typedef struct _binaural_kernel_source
{
    float azimuth, elevation;
    unsigned int first_slot, second_slot;
    unsigned int generation;
    const void *table;
} t_binaural_kernel_source;

/* Whoever writes into a response table calls this, so that every kernel
   built from the old contents is built again at its next block. */
void binaural_table_changed(void);

/* Fills kernel[first_slot] from table column 0 and kernel[second_slot] from
   column 1 for the azimuth a (0..180) and elevation e (-4..9, tens of
   degrees), interpolating between the nearest rows of the grid. */
void binaural_build_kernel(float kernel[2][BINAURAL_TAPS], const float (*table)[2][BINAURAL_TAPS],
    unsigned int first_slot, unsigned int second_slot, float a, float e);

/* Builds the kernel as binaural_build_kernel does unless source says it was
   built from this very position, table and table generation; then the
   kernel is already what a build would give and is left as it is. */
void binaural_update_kernel(float kernel[2][BINAURAL_TAPS], t_binaural_kernel_source *source,
    const float (*table)[2][BINAURAL_TAPS], unsigned int first_slot, unsigned int second_slot,
    float a, float e);

/* Convolves n input samples with kernel slot 1 into left and slot 0 into
   right. in may be the same memory as left or right. */
void binaural_convolve(t_binaural_history *history, const float kernel[2][BINAURAL_TAPS],
    const float *in, float *left, float *right, int n);

/* The instruction set the filter (the kernel build and the convolution)
   runs with: the widest this machine has ("avx512f", "avx" or "sse2")
   unless another was asked for. */
const char *binaural_convolve_isa(void);

/* Runs the filter with the named instruction set from now on; 0 when
   this machine lacks it. For the tests and the benchmark. */
int binaural_convolve_use(const char *isa);

#ifdef __cplusplus
}
#endif

#endif
