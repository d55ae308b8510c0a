// What the built-in KEMAR responses must show on binaural~'s grid.
#include "binaural_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct Ring {
    double elevation;
    int first_row;
    int rows;
    int circle;  // measurements on the full circle: row k is azimuth k * 360 / circle
};

const Ring rings[] = {
    {-40, 0, 29, 56},   {-30, 29, 31, 60},  {-20, 60, 37, 72},  {-10, 97, 37, 72},
    {0, 134, 37, 72},   {10, 171, 37, 72},  {20, 208, 37, 72},  {30, 245, 31, 60},
    {40, 276, 29, 56},  {50, 305, 23, 45},  {60, 328, 19, 36},  {70, 347, 13, 24},
    {80, 360, 7, 12},   {90, 367, 1, 1},
};

constexpr int right = 0, left = 1;
constexpr double pi = 3.14159265358979323846;

double azimuth(const Ring &ring, int k) { return k * 360.0 / ring.circle; }

bool on_median_plane(const Ring &ring, int k)
{
    return k == 0 || azimuth(ring, k) == 180 || ring.elevation == 90;
}

const float *response(int row, int column) { return binaural_impulses[row][column]; }

float peak(const float *r)
{
    float p = 0;
    for (int j = 0; j < BINAURAL_TAPS; j++)
        p = std::max(p, std::fabs(r[j]));
    return p;
}

double energy(const float *r)
{
    double e = 0;
    for (int j = 0; j < BINAURAL_TAPS; j++)
        e += double(r[j]) * r[j];
    return e;
}

// First tap reaching a fifth of the peak magnitude: where the sound arrives.
int onset(const float *r)
{
    const float threshold = peak(r) / 5;
    int j = 0;
    while (std::fabs(r[j]) < threshold)
        j++;
    return j;
}

// Interaural delay of a rigid sphere the size of KEMAR's head, in taps at 44.1 kHz.
double sphere_delay_taps(double azimuth_deg, double elevation_deg)
{
    const double radius = 0.0875, sound_speed = 343, rate = 44100;
    const double lateral = std::asin(std::sin(azimuth_deg * pi / 180) * std::cos(elevation_deg * pi / 180));
    return radius / sound_speed * (lateral + std::sin(lateral)) * rate;
}

TEST(BinauralTable, RingsTileTheTable)
{
    int next = 0;
    for (const Ring &ring : rings) {
        EXPECT_EQ(ring.first_row, next) << "elevation " << ring.elevation;
        next += ring.rows;
        // Azimuths 0 to 180: the right side is the left mirrored.
        EXPECT_TRUE(azimuth(ring, ring.rows - 1) <= 180 && azimuth(ring, ring.rows) > 180)
            << "elevation " << ring.elevation;
    }
    EXPECT_EQ(next, BINAURAL_ROWS);
}

// The head is symmetric, so the ears hear the same only on the median plane.
TEST(BinauralTable, EarsAreIdenticalExactlyOnTheMedianPlane)
{
    for (const Ring &ring : rings)
        for (int k = 0; k < ring.rows; k++) {
            const int row = ring.first_row + k;
            const bool same = std::memcmp(response(row, right), response(row, left),
                                          sizeof binaural_impulses[row][0]) == 0;
            EXPECT_EQ(same, on_median_plane(ring, k))
                << "row " << row << " (elevation " << ring.elevation << ", azimuth " << azimuth(ring, k) << ")";
        }
}

// Every stored azimuth is on the left, so column 1 must be the louder ear.
TEST(BinauralTable, LeftEarIsLouderOffTheMedianPlane)
{
    for (const Ring &ring : rings)
        for (int k = 0; k < ring.rows; k++) {
            if (on_median_plane(ring, k))
                continue;
            const int row = ring.first_row + k;
            EXPECT_GT(energy(response(row, left)), energy(response(row, right)))
                << "row " << row << " (elevation " << ring.elevation << ", azimuth " << azimuth(ring, k) << ")";
        }
}

// At the left side the sound reaches the left ear first and loudest, and the
// right ear as much later as the way round the head takes: the one common
// shift must have kept that delay.
TEST(BinauralTable, SideSourceReachesTheNearEarFirst)
{
    for (const Ring &ring : rings) {
        if (ring.rows == 1)
            continue;
        const int k = ring.rows / 2;
        const int row = ring.first_row + k;
        SCOPED_TRACE(testing::Message() << "row " << row << " (elevation " << ring.elevation
                                        << ", azimuth " << azimuth(ring, k) << ")");
        const int near = onset(response(row, left)), far = onset(response(row, right));
        EXPECT_GE(near, 3);
        EXPECT_LE(near, 12);
        EXPECT_GE(far - near, sphere_delay_taps(azimuth(ring, k), ring.elevation) - 2);
        EXPECT_LE(far - near, 40);  // 0.9 ms: more than any head gives
        EXPECT_GT(peak(response(row, left)), peak(response(row, right)));
    }
}

// The earliest arrival sits a few taps in: its rise is kept and few taps are spent before it.
TEST(BinauralTable, EarliestArrivalIsAtTapThree)
{
    int earliest = BINAURAL_TAPS;
    for (int row = 0; row < BINAURAL_ROWS; row++)
        for (int column : {right, left})
            earliest = std::min(earliest, onset(response(row, column)));
    EXPECT_EQ(earliest, 3);
}

// Unscaled 16-bit measurements, none lost.
TEST(BinauralTable, ValuesAreStoredSixteenBitSamples)
{
    for (int row = 0; row < BINAURAL_ROWS; row++)
        for (int column : {right, left}) {
            const float *r = response(row, column);
            EXPECT_GT(peak(r), 0) << "row " << row << ", column " << column;
            for (int j = 0; j < BINAURAL_TAPS; j++) {
                const float steps = r[j] * 32768;
                ASSERT_EQ(steps, std::trunc(steps)) << "row " << row << ", column " << column << ", tap " << j;
                ASSERT_LT(std::fabs(r[j]), 1) << "row " << row << ", column " << column << ", tap " << j;
            }
        }
}

}  // namespace
