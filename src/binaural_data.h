/* binaural~'s data file "binaural_data.txt": found beside the patch or on
   Pd's search path, read into a response table, and kept, so that a file
   whose path, size and modification time are unchanged is not read again. */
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

/* Data files whose tables are kept, the least recently asked for given up first. */
#define BINAURAL_DATA_FILES_KEPT 8

/* One number as strtof reads it in the C locale, the same float and the same
   end; the common decimal forms without strtof. */
float binaural_parse_number(const char *text, char **end);

/* Reads the blocks of a data file from fd into table: 0 when all 368 were
   read whole, every value finite and at most BINAURAL_DATA_VALUE_MAX in
   magnitude; -1 when the input ends early, a number does not read, is out
   of range or its text is longer than 65,535 bytes, or a bound above is
   passed. The values written come first in
   reading order; after a failure the rest of table is untouched. */
int binaural_read_data(int fd, float (*table)[2][BINAURAL_TAPS]);

enum
{
    BINAURAL_DATA_NONE,   /* no data file found */
    BINAURAL_DATA_LOADED, /* table now holds the file */
    BINAURAL_DATA_FAILED  /* found, but not read whole or not a regular file: table unchanged */
};

/* Looks for the data file as Pd's open_via_path does, in dir first, without
   opening what is not a regular file, and loads it into table: from what
   was kept when the file is unchanged, else read anew. found_dir
   (MAXPDSTRING bytes) gets the folder the file was found in. */
int binaural_data_load(const char *dir, float (*table)[2][BINAURAL_TAPS], char *found_dir);

#ifdef __cplusplus
}
#endif

#endif
