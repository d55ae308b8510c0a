/* A plain scalar binaural~ filter, written straight from the formulas and
   kept apart from the library's: the tests and the benchmark compare the
   object with it bit for bit. */
#ifndef VORN_BINAURAL_REFERENCE_H
#define VORN_BINAURAL_REFERENCE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct reference_filter
{
    float azimuth;   /* 0..180 */
    float elevation; /* -4..9 */
    unsigned int first_slot, second_slot;
    float kernel[2][128];
    float history[128];
    int history_pos;
} reference_filter;

/* The position rules, from degrees. */
void reference_set_azimuth(reference_filter *f, float degrees);
void reference_set_elevation(reference_filter *f, float degrees);
void reference_kernel(reference_filter *f, const float (*table)[2][128]);
/* One block: rebuilds the kernels, then convolves. */
void reference_block(reference_filter *f, const float (*table)[2][128], const float *in,
    float *left, float *right, int n);

#ifdef __cplusplus
}
#endif

#endif
