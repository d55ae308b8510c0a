// The filter of binaural~ against a plain reference, bit for bit, and what
// the measured responses do to a sound.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "binaural_reference.h"
#include "pd_fixture.hpp"
#include "z_libpd.h"

using pd_test::Patch;
using pd_test::send_float;

namespace {

const std::string patches = VORN_TEST_PATCHES;
const float not_a_number = std::numeric_limits<float>::quiet_NaN();
// A pointer to the live table, not a copy, so the reference reads the same responses as the object
// even after a data file has replaced them.
const float (*table)[2][128] = binaural_impulses;

class BinauralFilter : public ::testing::Test {
protected:
    void SetUp() override { pd_test::start_pd(); }
};

struct Position {
    float azimuth, elevation; // degrees
};

// The same seed gives the same samples on each run, so a failure at a given sample can be
// reproduced.
std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float &x : v)
        x = value(random);
    return v;
}

void run(t_binaural *x, float *in, float *left, float *right, int n)
{
    // Pd's layout for a perform routine: w[0] is the place of the routine's own address and the
    // arguments start at w[1]. Order and count must match what binaural_perform unpacks, since the
    // casts to t_int hide any mistake from the compiler.
    t_int w[6] = {0, (t_int)x, (t_int)in, (t_int)left, (t_int)right, (t_int)n};
    binaural_perform(w);
}

// NaN is unequal even to itself, so without the first half the not-a-number positions would fail
// although both filters agree. Zeros of either sign count as equal.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Feeds both filters the same blocks at the same positions and compares every sample.
void expect_matches_reference(const std::vector<Position> &positions, int block)
{
    Patch patch("binaural.pd", patches);
    t_binaural *x = patch.binaurals().at(0);
    // The reference starts with an empty history and, like a new object, at azimuth 0 and
    // elevation 0. Both filters must then get the same messages in the same order, because each
    // carries its state from block to block.
    reference_filter ref = {};
    reference_set_azimuth(&ref, 0.0f);
    reference_set_elevation(&ref, 0.0f);
    std::vector<float> in = noise(block, 7), left(block), right(block), ref_left(block), ref_right(block);
    size_t compared = 0;
    for (size_t p = 0; p < positions.size(); ++p) {
        send_float(x, "azimuth", positions[p].azimuth);
        send_float(x, "elevation", positions[p].elevation);
        reference_set_azimuth(&ref, positions[p].azimuth);
        reference_set_elevation(&ref, positions[p].elevation);
        // Several blocks per position: the history carries the earlier ones.
        for (int b = 0; b < 3; ++b) {
            in = noise(block, static_cast<unsigned>(p * 3 + b));
            // Both filters read the same input, so the object has to write to buffers of its own;
            // sharing one here would change what the reference reads next.
            run(x, in.data(), left.data(), right.data(), block);
            reference_block(&ref, table, in.data(), ref_left.data(), ref_right.data(), block);
            for (int t = 0; t < block; ++t) {
                // A failed ASSERT leaves only this helper, not the test that called it, so a
                // caller's loop goes on with its next block size or instruction set.
                ASSERT_TRUE(same(left[t], ref_left[t])) << "position " << p << " sample " << t;
                ASSERT_TRUE(same(right[t], ref_right[t])) << "position " << p << " sample " << t;
                ++compared;
            }
        }
    }
    // Guards against a pass in which nothing was compared: 40 positions with blocks of 7 must give
    // 40 * 3 * 7 = 840 samples.
    EXPECT_EQ(compared, positions.size() * 3 * block);
}

} // namespace

TEST_F(BinauralFilter, MatchesTheReferenceWhereTheFormulasTurn)
{
    // The order matters, since one object walks through the whole list. Each group with a NaN is
    // followed by an ordinary position, which shows that no NaN stays behind in the filter's
    // state.
    const std::vector<Position> positions = {
        {30, 80},  {30, 85},  {30, 90},  {100, 80}, {100, 85}, {179, 90}, // the zenith branch
        {30, -40}, {0, -40},  {0, 0},    {0, 35},   {0, 90},            // lowest ring, azimuth 0
        {176, 50}, {177, 50}, {178, 50}, {179, 50}, {180, 50}, {184, 50}, // the 50-degree ring's end
        {180, 70}, {180, 60}, {180, 40}, {182, 75}, {90, 45},  {270, 12},
        {not_a_number, 20}, {45, 20}, {45, not_a_number}, {45, 20}, {not_a_number, not_a_number}, {300, -33}, // not a number, then recovery
    };
    expect_matches_reference(positions, 64);
}

TEST_F(BinauralFilter, MatchesTheReferenceAtRandomPositionsAndBlockSizes)
{
    std::mt19937 random(11);
    // Both ranges reach past the accepted 0 to 360 and -40 to 90 degrees, so the handling of
    // values outside them is compared too.
    std::uniform_real_distribution<float> azimuth(-10.0f, 370.0f), elevation(-50.0f, 95.0f);
    std::vector<Position> positions(40);
    for (Position &p : positions)
        p = {azimuth(random), elevation(random)};
    // Blocks of 1 and 7 are shorter than the 128 taps, so one output needs input from many earlier
    // blocks; 8192 is the largest size the object's banner allows.
    for (int block : {1, 7, 64, 100, 256, 1000, 8192})
        expect_matches_reference(positions, block);
}

TEST_F(BinauralFilter, EveryInstructionSetGivesTheSameBits)
{
    int used = 0;
    for (const char *isa : {"avx512f", "avx", "sse2"}) {
        // A refused name is skipped, not failed, so the test can run on machines that lack some of
        // these instruction sets.
        if (!binaural_convolve_use(isa))
            continue;
        SCOPED_TRACE(isa);
        // Without this check the loop could compare one and the same routine three times and still
        // pass.
        EXPECT_STREQ(binaural_convolve_isa(), isa);
        // 333 is no multiple of 16, 8 or 4, the floats in one avx512f, avx or sse2 register, so a
        // loop over the samples has some left over at each width.
        expect_matches_reference({{10, 0}, {95, 33}, {250, -35}, {170, 88}}, 333);
        ++used;
    }
    // If every name were refused, the loop would compare nothing; this makes that a failure.
    EXPECT_GE(used, 1);
    EXPECT_FALSE(binaural_convolve_use("mmx"));
}

TEST_F(BinauralFilter, AnImpulseGivesTheKernels)
{
    Patch patch("binaural.pd", patches);
    t_binaural *x = patch.binaurals().at(0);
    send_float(x, "azimuth", 60.0f);
    send_float(x, "elevation", 10.0f);
    std::vector<float> in(128, 0.0f), left(128), right(128);
    // A silent block goes first, so that the impulse does not fall into the first block after the
    // position messages.
    run(x, in.data(), left.data(), right.data(), 128);
    in[0] = 1.0f;
    run(x, in.data(), left.data(), right.data(), 128);
    for (int j = 0; j < 128; ++j) {
        // A single 1 at sample 0 leaves tap j alone in output j, so the comparison can be exact.
        // The kernels are stored right ear first: index 1 is the left output, index 0 the right.
        EXPECT_EQ(left[j], x->kernel[1][j]);
        EXPECT_EQ(right[j], x->kernel[0][j]);
    }
    std::fill(in.begin(), in.end(), 0.0f);
    // At sample 0 of this block the last of the 128 taps reaches back 127 samples, to sample 1 of
    // the block before. The impulse at its sample 0 is just out of reach, so the output must be
    // exactly zero.
    run(x, in.data(), left.data(), right.data(), 128);
    for (int j = 0; j < 128; ++j) {
        EXPECT_EQ(left[j], 0.0f);
        EXPECT_EQ(right[j], 0.0f);
    }
}

TEST_F(BinauralFilter, OutputDoesNotDependOnTheBlockSize)
{
    const std::vector<float> in = noise(4096, 3);
    std::vector<float> whole_left(4096), whole_right(4096);
    {
        Patch patch("binaural.pd", patches);
        t_binaural *x = patch.binaurals().at(0);
        send_float(x, "azimuth", 123.0f);
        std::vector<float> copy = in;
        run(x, copy.data(), whole_left.data(), whole_right.data(), 4096);
    }
    // The azimuth changes just before the first block, so a fade from the old position whose
    // length followed the block size would make these outputs differ from the whole run.
    for (int block : {1, 3, 64, 255, 257}) {
        Patch patch("binaural.pd", patches);
        t_binaural *x = patch.binaurals().at(0);
        send_float(x, "azimuth", 123.0f);
        std::vector<float> copy = in, left(4096), right(4096);
        for (int t = 0; t < 4096; t += block) {
            // The last block may be shorter: with 257, fifteen blocks cover 3855 samples and 241
            // remain.
            const int n = std::min(block, 4096 - t);
            run(x, copy.data() + t, left.data() + t, right.data() + t, n);
        }
        EXPECT_EQ(left, whole_left) << block;
        EXPECT_EQ(right, whole_right) << block;
    }
}

TEST_F(BinauralFilter, InputMayShareMemoryWithAnOutput)
{
    const std::vector<float> in = noise(1000, 5);
    std::vector<float> left(1000), right(1000);
    for (int shared : {0, 1}) {
        // Two objects, because each keeps its own history; running one twice would start the
        // second run with the first one's input.
        Patch separate("binaural.pd", patches), in_place("binaural.pd", patches);
        t_binaural *a = separate.binaurals().at(0), *b = in_place.binaurals().at(0);
        send_float(a, "azimuth", 77.0f);
        send_float(b, "azimuth", 77.0f);
        std::vector<float> copy = in;
        run(a, copy.data(), left.data(), right.data(), 1000);
        std::vector<float> io = in, other(1000);
        // Pd may give a perform routine the same memory for input and output. An output written
        // before its input has been read would spoil the later samples.
        if (shared == 0)
            run(b, io.data(), io.data(), other.data(), 1000);
        else
            run(b, io.data(), other.data(), io.data(), 1000);
        EXPECT_EQ(io, shared == 0 ? left : right);
        EXPECT_EQ(other, shared == 0 ? right : left);
    }
}

TEST_F(BinauralFilter, ASourceOnTheLeftIsLouderAndEarlierOnTheLeft)
{
    struct Case {
        float azimuth;
        bool left_near;
    };
    for (const Case c : {Case{90.0f, true}, Case{270.0f, false}}) {
        // Through Pd: the patch's adc~ feeds binaural~, which feeds dac~ 1 2.
        Patch patch("binaural_chain.pd", patches);
        ASSERT_TRUE(patch.ok());
        libpd_init_audio(1, 2, 48000);
        // Sends "pd dsp 1", which switches Pd's signal processing on; until then the ticks compute
        // no sound.
        libpd_start_message(1);
        libpd_add_float(1.0f);
        libpd_finish_message("pd", "dsp");
        libpd_float("az", c.azimuth);
        const int ticks = 8;
        std::vector<float> in(ticks * 64, 0.0f), out(ticks * 64 * 2);
        // Sample 256 is the start of the fifth tick of 64. The response of 128 taps ends at sample
        // 383, well inside the 512 frames.
        in[256] = 1.0f;
        libpd_process_float(ticks, in.data(), out.data());
        double energy[2] = {0, 0};
        int onset[2] = {-1, -1};
        float peak[2] = {0, 0};
        // The peaks need a full pass of their own, because the onset below is measured against the
        // final peak of each channel.
        for (int t = 0; t < ticks * 64; ++t)
            for (int ch = 0; ch < 2; ++ch)
                peak[ch] = std::max(peak[ch], std::fabs(out[t * 2 + ch]));
        for (int t = 0; t < ticks * 64; ++t)
            for (int ch = 0; ch < 2; ++ch) {
                const float v = out[t * 2 + ch];
                energy[ch] += v * v;
                // The threshold is a fifth of the channel's own peak, so the quieter far ear is
                // not found late merely for being quieter.
                if (onset[ch] < 0 && std::fabs(v) >= peak[ch] / 5)
                    onset[ch] = t;
            }
        const int near = c.left_near ? 0 : 1, far = 1 - near;
        SCOPED_TRACE(c.azimuth);
        EXPECT_GT(energy[near], 2 * energy[far]);
        // Nothing may sound before the impulse. This also catches a silent near channel: its peak
        // is 0, so its onset would be found at sample 0.
        EXPECT_GE(onset[near], 256);
        // More than 5 samples at 48000 Hz is a delay of over 0.1 ms between the ears.
        EXPECT_GT(onset[far], onset[near] + 5);
        // Switches signal processing off again before the patch closes, so the next case starts
        // from a stopped Pd.
        libpd_start_message(1);
        libpd_add_float(0.0f);
        libpd_finish_message("pd", "dsp");
    }
}
