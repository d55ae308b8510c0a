// binaural~'s data-file reader on arbitrary bytes, read from a file in
// memory. Each input is read twice into tables filled with two different
// patterns: a value the reader writes is the same in both, a value it leaves
// keeps its pattern, so the two tables show exactly what was written; what
// was written must be in range.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sanitizer/common_interface_defs.h>

#include "binaural_data.h"

namespace {

constexpr size_t values_per_row = 2 * BINAURAL_TAPS;

// Signalling NaNs: reading text never yields them (the C library's NaNs are quiet).
constexpr uint32_t pattern_a = 0x7f800a5a;
constexpr uint32_t pattern_b = 0xff8005a5;

float table_a[BINAURAL_ROWS][2][BINAURAL_TAPS];
float table_b[BINAURAL_ROWS][2][BINAURAL_TAPS];

[[noreturn]] void fault(const std::string &what)
{
    const std::string line = "fuzz_binaural_data: " + what;
    __sanitizer_report_error_summary(line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
}

using Row = float[2][BINAURAL_TAPS];
Row row_a, row_b;

void make_pattern_row(Row &row, uint32_t pattern)
{
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    for (auto &column : row)
        for (float &f : column)
            f = value;
}

uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

int read_from_memory(const uint8_t *data, size_t size, float (*table)[2][BINAURAL_TAPS])
{
    const int fd = memfd_create("binaural_data", MFD_CLOEXEC);
    if (fd < 0)
        fault("memfd_create failed");
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            fault("writing the input failed");
        done += static_cast<size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0)
        fault("lseek failed");
    const int result = binaural_read_data(fd, table);
    close(fd);
    return result;
}

// The values written come first in reading order (pair by pair, left
// column first, block by block), then only values left alone. Whole blocks
// are compared at once: the fuzzer traces every comparison in this file.
void check_in_range(size_t row, size_t k)
{
    const float v = table_a[row][k % 2][k / 2];
    if (!(std::fabs(v) <= BINAURAL_DATA_VALUE_MAX))
        fault("block " + std::to_string(row) + ", value " + std::to_string(k) + " written out of range: " +
              std::to_string(v));
}

void check_written(int result)
{
    size_t row = 0;
    while (row < BINAURAL_ROWS && std::memcmp(table_a[row], table_b[row], sizeof(Row)) == 0) {
        for (size_t k = 0; k < values_per_row; ++k)
            check_in_range(row, k);
        ++row;
    }
    if (row == BINAURAL_ROWS)
        return;
    if (result == 0)
        fault("success with block " + std::to_string(row) + " not wholly written");
    // In the block where reading stopped: a written part, then the patterns.
    size_t k = 0;
    while (k < values_per_row && bits(table_a[row][k % 2][k / 2]) == bits(table_b[row][k % 2][k / 2]))
        check_in_range(row, k++);
    for (; k < values_per_row; ++k)
        if (bits(table_a[row][k % 2][k / 2]) != pattern_a || bits(table_b[row][k % 2][k / 2]) != pattern_b)
            fault("in block " + std::to_string(row) + ", value " + std::to_string(k) +
                  " was written after one that was not");
    for (size_t later = row + 1; later < BINAURAL_ROWS; ++later)
        if (std::memcmp(table_a[later], row_a, sizeof(Row)) != 0 || std::memcmp(table_b[later], row_b, sizeof(Row)) != 0)
            fault("block " + std::to_string(later) + " was written after block " + std::to_string(row) +
                  " stopped");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    make_pattern_row(row_a, pattern_a);
    make_pattern_row(row_b, pattern_b);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (size_t row = 0; row < BINAURAL_ROWS; ++row) {
        std::memcpy(table_a[row], row_a, sizeof(Row));
        std::memcpy(table_b[row], row_b, sizeof(Row));
    }
    const int result_a = read_from_memory(data, size, table_a);
    const int result_b = read_from_memory(data, size, table_b);
    if (result_a != 0 && result_a != -1)
        fault("result " + std::to_string(result_a) + ", neither 0 nor -1");
    if (result_a != result_b)
        fault("the same input read twice gave " + std::to_string(result_a) + " and " + std::to_string(result_b));

    check_written(result_a);
    return 0;
}
