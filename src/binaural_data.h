/* binaural~'s data file "binaural_data.txt", read into a response table. */
#ifndef VORN_BINAURAL_DATA_H
#define VORN_BINAURAL_DATA_H

#include <float.h>
#include <stddef.h>

#include "binaural_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BINAURAL_DATA_FILE "binaural_data.txt"

/* Bounds on what reading a file may take while Pd's lock is held: the bytes
   of a free line before its newline, and the bytes that the 368 blocks may
   span from the start of the file. */
#define BINAURAL_DATA_LINE_MAX 4096
#define BINAURAL_DATA_SPAN_MAX (8 << 20)

/* The largest magnitude of a value: 128 taps of it on a full-scale input
   stay finite. */
#define BINAURAL_DATA_VALUE_MAX (FLT_MAX / 128)

/* One number as strtof reads it in the C locale, the same float and the same
   end; the common decimal forms without strtof. */
float binaural_parse_number(const char *text, char **end);

/* Reads the blocks of a data file from fd into table: 0 when all 368 were
   read whole, every value finite and at most BINAURAL_DATA_VALUE_MAX in
   magnitude; -1 when the input ends early, a number does not read or is out
   of range, or a bound above is passed. The values written come first in
   reading order; after a failure the rest of table is untouched. */
int binaural_read_data(int fd, float (*table)[2][BINAURAL_TAPS]);

#ifdef __cplusplus
}
#endif

#endif
