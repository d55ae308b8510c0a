/* The binaural~ object's built-in head-related impulse responses.
 *
 * KEMAR HRTF measurements, normal pinna, from the MIT_KEMAR_normal_pinna.sofa
 * file in Debian's libmysofa1.
 * Copyright 1994 by the MIT Media Laboratory. Provided free with no
 * restrictions on use, provided the authors (Bill Gardner and Keith Martin)
 * are cited when the data is used in any research or commercial application.
 *
 * Rows are 13 elevation rings, one per 10 degrees from -40 to 80, then the
 * zenith. Row k of a ring with n measurements on its full circle is azimuth
 * k * 360 / n, counted from the front towards the left, up to 180; the rings
 * hold 29, 31, 37, 37, 37, 37, 37, 31, 29, 23, 19, 13 and 7 rows. The right
 * side is the left mirrored, so it is not stored. Column 0 is the right ear,
 * column 1 the left. All responses were shifted by one common delay, so the
 * interaural delays are kept.
 */
#ifndef BINAURAL_TABLE_H
#define BINAURAL_TABLE_H

#define BINAURAL_ROWS 368
#define BINAURAL_TAPS 128
#define BINAURAL_RINGS 13
/* The last row: the zenith. */
#define BINAURAL_ZENITH_ROW (BINAURAL_ROWS - 1)
/* Rows per degree of azimuth on the 80-degree ring on the way to the
   zenith: a double, not that ring's own float scale. */
#define BINAURAL_ZENITH_PATH_SCALE 0.033333

#ifdef __cplusplus
extern "C" {
#endif

/* Not const: a data file loaded at run time overwrites it. */
extern float binaural_impulses[BINAURAL_ROWS][2][BINAURAL_TAPS];

/* The grid of the rows: ring r's first row, and its rows per degree of
   azimuth (row k stands for k / scale degrees). */
extern const unsigned int binaural_ring_start[BINAURAL_RINGS];
extern const float binaural_ring_scale[BINAURAL_RINGS];

#ifdef __cplusplus
}
#endif

#endif
