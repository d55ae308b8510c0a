/* The grid that binaural~'s responses lie on: one ring of rows per 10
   degrees of elevation from -40 to 80, then the zenith. */
#include "binaural_table.h"

const unsigned int binaural_ring_start[BINAURAL_RINGS] = {
    0, 29, 60, 97, 134, 171, 208, 245, 276, 305, 328, 347, 360};

const float binaural_ring_scale[BINAURAL_RINGS] = {
    0.15384616f, 0.16666667f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f,
    0.16666667f, 0.15384616f, 0.125f, 0.1f, 0.06666666f, 0.03333333f};
