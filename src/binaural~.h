/* binaural~: places a mono signal at an azimuth and elevation by convolving
   it with measured head-related impulse responses, one outlet per ear. */
#ifndef VORN_BINAURAL_TILDE_H
#define VORN_BINAURAL_TILDE_H

#include "m_pd.h"

#include "binaural_filter.h"
#include "binaural_table.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _binaural
{
    t_object x_obj;
    /* what every block reads, together */
    float (*impulses)[2][BINAURAL_TAPS];
    t_float cur_azimuth;            /* degrees, folded into 0..180 */
    t_float cur_elevation;          /* tens of degrees, -4..9 */
    unsigned int first_column_slot;  /* kernel slot that table column 0 fills */
    unsigned int second_column_slot;
    t_binaural_kernel_source kernel_source;
    t_float kernel[2][BINAURAL_TAPS]; /* slot 0 feeds the right outlet, slot 1 the left */
    t_binaural_history history;
    t_outlet *left_outlet;
    t_outlet *right_outlet;
    t_float signal_scalar;
} t_binaural;

void binaural_tilde_setup(void);

/* Pd's perform routine; the tests also run it on buffers of their own.
   w[1] the object, w[2] input, w[3] left output, w[4] right output, w[5] n. */
t_int *binaural_perform(t_int *w);

#ifdef __cplusplus
}
#endif

#endif
