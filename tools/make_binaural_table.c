/* Writes the C source of binaural~'s built-in response table from the MIT
 * KEMAR measurements:
 *
 *   make_binaural_table MIT_KEMAR_normal_pinna.sofa [binaural_table.c]
 *
 * The layout and every fact about the data it relies on are checked, so a
 * different file fails here instead of giving a quietly wrong table.
 */
#include <math.h>
#include <mysofa.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "binaural_table.h"

enum {
    MEASUREMENTS = 710,
    RECEIVERS = 2,
    DATA_TAPS = 512,
    SAMPLE_RATE = 44100,
    LEFT_RECEIVER = 0,
    RIGHT_RECEIVER = 1,
    /* Where the earliest onset of the set lands: a little room before it
       keeps the rise of the response. */
    FIRST_ONSET_TAP = 3,
    RINGS = 14,
};

/* The elevation rings, the zenith last. */
static const double ring_elevation[RINGS] = {
    -40, -30, -20, -10, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90};

/* Positions are stored as floats: allow their rounding, nothing more. */
static const double angle_tolerance = 0.001;

static struct MYSOFA_HRTF *hrtf;
static float table[BINAURAL_ROWS][2][BINAURAL_TAPS];
static struct {
    int ring;
    double azimuth;
    int measurement;
} row_place[BINAURAL_ROWS];

static void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("make_binaural_table: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(EXIT_FAILURE);
}

static const float *response(int measurement, int receiver)
{
    return hrtf->DataIR.values + ((size_t)measurement * RECEIVERS + receiver) * DATA_TAPS;
}

static const char *attribute(struct MYSOFA_ARRAY *array, const char *name)
{
    for (struct MYSOFA_ATTRIBUTE *a = array->attributes; a; a = a->next)
        if (a->name && strcmp(a->name, name) == 0)
            return a->value ? a->value : "";
    return "";
}

static double azimuth_of(int m) { return hrtf->SourcePosition.values[3 * m]; }
static double elevation_of(int m) { return hrtf->SourcePosition.values[3 * m + 1]; }

static int same_angle(double a, double b)
{
    double d = fmod(fabs(a - b), 360);
    return d < angle_tolerance || 360 - d < angle_tolerance;
}

static void check_data(void)
{
    if (hrtf->M != MEASUREMENTS || hrtf->R != RECEIVERS || hrtf->N != DATA_TAPS)
        fail("expected %d measurements, %d receivers, %d taps; found %u, %u, %u",
             MEASUREMENTS, RECEIVERS, DATA_TAPS, hrtf->M, hrtf->R, hrtf->N);
    if (hrtf->DataIR.elements != (unsigned)(MEASUREMENTS * RECEIVERS * DATA_TAPS))
        fail("DataIR holds %u values", hrtf->DataIR.elements);
    if (hrtf->DataSamplingRate.elements != 1 || hrtf->DataSamplingRate.values[0] != SAMPLE_RATE)
        fail("expected one sampling rate of %d Hz", SAMPLE_RATE);
    for (unsigned i = 0; i < hrtf->DataDelay.elements; i++)
        if (hrtf->DataDelay.values[i] != 0)
            fail("responses carry separate delays (Data.Delay), which are not applied");

    /* Receiver positions are R x C: left ear on +y. */
    if (strcmp(attribute(&hrtf->ReceiverPosition, "Type"), "cartesian") != 0 ||
        hrtf->ReceiverPosition.elements < 3 * RECEIVERS ||
        !(hrtf->ReceiverPosition.values[3 * LEFT_RECEIVER + 1] > 0) ||
        !(hrtf->ReceiverPosition.values[3 * RIGHT_RECEIVER + 1] < 0))
        fail("receiver %d is not the left ear and %d the right", LEFT_RECEIVER, RIGHT_RECEIVER);

    if (hrtf->SourcePosition.elements != 3 * MEASUREMENTS)
        fail("SourcePosition holds %u values", hrtf->SourcePosition.elements);
    const char *type = attribute(&hrtf->SourcePosition, "Type");
    const char *units = attribute(&hrtf->SourcePosition, "Units");
    if (strcmp(type, "cartesian") == 0) {
        for (int m = 0; m < MEASUREMENTS; m++)
            mysofa_c2s(hrtf->SourcePosition.values + 3 * m);
    } else if (strcmp(type, "spherical") != 0 || strncmp(units, "degree", 6) != 0) {
        fail("source positions are \"%s\" in \"%s\"", type, units);
    }

    for (unsigned i = 0; i < hrtf->DataIR.elements; i++) {
        float v = hrtf->DataIR.values[i];
        if (!(fabsf(v) < 1) || v * 32768 != floorf(v * 32768))
            fail("value %u (%.9g) is not a 16-bit sample", i, v);
    }
}

/* First tap reaching a fifth of the response's peak magnitude. */
static int onset(const float *r, int taps)
{
    float peak = 0;
    for (int j = 0; j < taps; j++)
        peak = fmaxf(peak, fabsf(r[j]));
    int j = 0;
    while (fabsf(r[j]) < peak / 5)
        j++;
    return j;
}

static int find_measurement(double elevation, double azimuth)
{
    int found = -1;
    for (int m = 0; m < MEASUREMENTS; m++) {
        if (fabs(elevation_of(m) - elevation) < angle_tolerance && same_angle(azimuth_of(m), azimuth)) {
            if (found >= 0)
                fail("two measurements at elevation %g, azimuth %g", elevation, azimuth);
            found = m;
        }
    }
    if (found < 0)
        fail("no measurement at elevation %g, azimuth %g", elevation, azimuth);
    return found;
}

static void build_table(int shift)
{
    int row = 0, used = 0;
    for (int ring = 0; ring < RINGS; ring++) {
        int circle = 0;
        for (int m = 0; m < MEASUREMENTS; m++)
            circle += fabs(elevation_of(m) - ring_elevation[ring]) < angle_tolerance;
        if (circle == 0)
            fail("no measurements at elevation %g", ring_elevation[ring]);
        used += circle;
        for (int k = 0; k * 360.0 / circle <= 180 + angle_tolerance; k++, row++) {
            double azimuth = k * 360.0 / circle;
            int m = find_measurement(ring_elevation[ring], azimuth);
            int mirror = find_measurement(ring_elevation[ring], 360 - azimuth);
            /* Storing one side is only right if the head is symmetric. */
            if (memcmp(response(m, LEFT_RECEIVER), response(mirror, RIGHT_RECEIVER),
                       DATA_TAPS * sizeof(float)) != 0)
                fail("left ear at azimuth %g is not the right ear at %g", azimuth, 360 - azimuth);
            if (row >= BINAURAL_ROWS)
                fail("more than %d rows", BINAURAL_ROWS);
            memcpy(table[row][0], response(m, RIGHT_RECEIVER) + shift, sizeof table[row][0]);
            memcpy(table[row][1], response(m, LEFT_RECEIVER) + shift, sizeof table[row][1]);
            row_place[row].ring = ring;
            row_place[row].azimuth = azimuth;
            row_place[row].measurement = m;
        }
    }
    if (row != BINAURAL_ROWS)
        fail("%d rows instead of %d", row, BINAURAL_ROWS);
    if (used != MEASUREMENTS)
        fail("%d measurements lie off the elevation rings", MEASUREMENTS - used);
}

/* The shortest decimal that reads back as the same float. */
static void print_value(FILE *out, float v)
{
    char text[32];
    for (int digits = 1; digits <= 9; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, v);
        if (strtof(text, NULL) == v)
            break;
    }
    fprintf(out, "%s%s", text, strpbrk(text, ".e") ? "f" : "");
}

static void write_source(FILE *out, int shift)
{
    fprintf(out,
            "/* Generated by tools/make_binaural_table.c; do not edit. Remade with\n"
            " *   make_binaural_table /usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa src/binaural_table.c\n"
            " *\n"
            " * KEMAR HRTF measurements, normal pinna, from the MIT_KEMAR_normal_pinna.sofa\n"
            " * file in Debian's libmysofa1: taps %d to %d of each %d-tap response at\n"
            " * %d Hz, unscaled.\n"
            " * Copyright 1994 by the MIT Media Laboratory. Provided free with no\n"
            " * restrictions on use, provided the authors (Bill Gardner and Keith Martin)\n"
            " * are cited when the data is used in any research or commercial application.\n"
            " */\n"
            "#include \"binaural_table.h\"\n"
            "\n"
            "float binaural_impulses[BINAURAL_ROWS][2][BINAURAL_TAPS] = {\n",
            shift, shift + BINAURAL_TAPS - 1, DATA_TAPS, SAMPLE_RATE);
    static const char *const ear[2] = {"right", "left"};
    for (int row = 0; row < BINAURAL_ROWS; row++) {
        fprintf(out, "  {\n");
        for (int c = 0; c < 2; c++) {
            if (row_place[row].ring == RINGS - 1)
                fprintf(out, "    /* row %d (zenith), column %d: %s ear */\n    {", row, c, ear[c]);
            else
                fprintf(out, "    /* row %d (ring %d at elevation %g, azimuth %.6g), column %d: %s ear */\n    {",
                        row, row_place[row].ring, ring_elevation[row_place[row].ring],
                        row_place[row].azimuth, c, ear[c]);
            for (int j = 0; j < BINAURAL_TAPS; j++) {
                fputs(j % 8 ? " " : "\n      ", out);
                print_value(out, table[row][c][j]);
                fputc(',', out);
            }
            fprintf(out, "\n    },\n");
        }
        fprintf(out, "  },\n");
    }
    fprintf(out, "};\n");
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: make_binaural_table file.sofa [table.c]\n");
        return EXIT_FAILURE;
    }
    int err = 0;
    /* mysofa_load gives the stored values; mysofa_open would rescale them. */
    hrtf = mysofa_load(argv[1], &err);
    if (!hrtf)
        fail("cannot load %s (libmysofa error %d)", argv[1], err);
    check_data();

    /* One shift for all responses keeps the interaural delays. */
    int earliest = DATA_TAPS;
    for (int m = 0; m < MEASUREMENTS; m++)
        for (int r = 0; r < RECEIVERS; r++) {
            int t = onset(response(m, r), DATA_TAPS);
            if (t < earliest)
                earliest = t;
        }
    int shift = earliest - FIRST_ONSET_TAP;
    if (shift < 0 || shift + BINAURAL_TAPS > DATA_TAPS)
        fail("earliest onset at tap %d leaves no room for the window", earliest);
    build_table(shift);

    double kept = 0, total = 0;
    float largest = 0;
    for (int row = 0; row < BINAURAL_ROWS; row++)
        for (int c = 0; c < 2; c++) {
            const float *r = response(row_place[row].measurement, c == 0 ? RIGHT_RECEIVER : LEFT_RECEIVER);
            for (int j = 0; j < DATA_TAPS; j++)
                total += (double)r[j] * r[j];
            for (int j = 0; j < BINAURAL_TAPS; j++) {
                kept += (double)table[row][c][j] * table[row][c][j];
                largest = fmaxf(largest, fabsf(table[row][c][j]));
            }
        }
    fprintf(stderr,
            "earliest onset at tap %d, shifted by %d to tap %d; %d taps lose %.2f%% of the energy; "
            "largest magnitude %.4f\n",
            earliest, shift, FIRST_ONSET_TAP, BINAURAL_TAPS, 100 * (1 - kept / total), largest);

    FILE *out = argc == 3 ? fopen(argv[2], "w") : stdout;
    if (!out)
        fail("cannot write %s", argv[2]);
    write_source(out, shift);
    if (ferror(out) || fclose(out) != 0)
        fail("cannot write %s", argc == 3 ? argv[2] : "the output");
    mysofa_free(hrtf);
    return EXIT_SUCCESS;
}
