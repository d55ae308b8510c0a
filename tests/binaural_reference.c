/*
 * Interpolates a pair of 128-tap responses from a table of elevation rings and convolves a mono
 * signal with them. The setters fold a position into the table's half circle and into steps of ten
 * degrees, reference_kernel blends the surrounding rows, and reference_block runs that once per
 * block before filtering. Both setters must have run first, since the slots and row indices come
 * from them.
 */
#include "binaural_reference.h"

#include <math.h>

static const float scale[13] = {0.15384616f, 0.16666667f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f,
    0.16666667f, 0.15384616f, 0.125f, 0.1f, 0.06666666f, 0.03333333f};
static const unsigned int start[13] = {0, 29, 60, 97, 134, 171, 208, 245, 276, 305, 328, 347, 360};

void reference_set_azimuth(reference_filter *f, float v)
{
    /* Out-of-range angles become 0 and are not wrapped: 370 gives 0, not 10. */
    if (!(v >= 0.0f && v <= 360.0f)) /* not a number too */
        v = 0.0f;
    /* The table covers 0 to 180 only, so 270 is read as 90 with the two columns swapped between
       the ears. */
    if (v <= 180.0f)
        f->first_slot = 0, f->second_slot = 1;
    else
        v = 360.0f - v, f->first_slot = 1, f->second_slot = 0;
    f->azimuth = v;
}

void reference_set_elevation(reference_filter *f, float v)
{
    if (v != v)
        v = 0.0f;
    if (v < -40.0f)
        v = -40.0f;
    if (v > 90.0f)
        v = 90.0f;
    f->elevation = (float)((double)v * 0.1);
}

static unsigned int integer_part(double s)
{
    return s >= 0.0 ? (unsigned int)s : 0u; /* not a number: 0 */
}

void reference_kernel(reference_filter *f, const float (*T)[2][128])
{
    float A = f->azimuth, E = f->elevation;
    for (int c = 0; c < 2; c++) {
        float *out = f->kernel[c == 0 ? f->first_slot : f->second_slot];
        if (E < 8.0f) {
            /* floor, not a cast: -1.5 must give ring -2 and fraction 0.5, where truncation would
               give -1 and -0.5. */
            int e = (int)floor((double)E);
            int r = e + 4;
            float ef = (float)((double)E - (double)e);
            float s_lo = scale[r] * A, s_up = scale[r + 1] * A;
            unsigned int a_lo = integer_part(s_lo), a_up = integer_part(s_up);
            float wL = (float)((a_lo + 1.0) - (double)s_lo);
            float wU = (float)((a_up + 1.0) - (double)s_up);
            unsigned int lo = start[r] + a_lo, up = start[r + 1] + a_up;
            for (int j = 0; j < 128; j++) {
                float upper = T[up][c][j] * wU + T[up + 1][c][j] * (1.0f - wU);
                float lower = T[lo][c][j] * wL + T[lo + 1][c][j] * (1.0f - wL);
                out[j] = upper * ef + lower * (1.0f - ef);
            }
        } else {
            double s = 0.033333 * A;
            unsigned int a = integer_part(s);
            float w = (float)((a + 1.0) - s);
            float up = E - 8.0f, down = 9.0f - E;
            for (int j = 0; j < 128; j++) {
                float zenith_part = T[367][c][j] * up;
                float ring_part = T[360 + a][c][j] * w;
                /* The double literal makes this sum run in double and round once below; a float
                   literal could change the last bits. */
                double v = zenith_part + down * (ring_part + T[361 + a][c][j] * (1.0 - w));
                out[j] = (float)v;
            }
        }
    }
}

void reference_block(reference_filter *f, const float (*table)[2][128], const float *in,
    float *left, float *right, int n)
{
    reference_kernel(f, table);
    for (int t = 0; t < n; t++) {
        f->history[f->history_pos] = in[t];
        float r = 0.0f, l = 0.0f;
        for (int j = 0; j < 128; j++) {
            /* The mask wraps negative indices: position 3 minus 5 reads slot 126. */
            float h = f->history[(f->history_pos - j) & 127];
            r = h * f->kernel[0][j] + r;
            l = h * f->kernel[1][j] + l;
        }
        f->history_pos = (f->history_pos + 1) & 127;
        right[t] = r;
        left[t] = l;
    }
}
