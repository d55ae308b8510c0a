// binaural~ as Pd creates it: registration, creation, position rules and
// the data file that replaces the table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "binaural_reference.h"
#include "binaural_data.h"
#include "fifo_guard.hpp"
#include "pd_fixture.hpp"
#include "scratch_dir.hpp"
#include "z_libpd.h"

namespace fs = std::filesystem;
using pd_test::console;
using pd_test::Patch;
using pd_test::send_float;

namespace {

// The tests share one Pd and one global table, binaural_impulses, in a single process, so what one
// test loads stays there for the next. Most tests therefore put a known pattern or zeros into the
// table, drop old console lines, open a patch from a scratch folder holding a data file, and then
// compare the exact console lines and the table. Others skip Pd's scheduler and call
// binaural_perform directly on buffers of their own.
const std::string patches = VORN_TEST_PATCHES;
const std::vector<std::string> banner = {"binaural~ 0.3.0: binaural filter with measured responses",
                                         "    elevation: -40 to 90 degrees, azimuth: 360 degrees",
                                         "    do not use a blocksize > 8192"};

class Binaural : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lines left by Pd's start or by an earlier test are dropped here; the tests compare the
        // whole list of console lines, so a single leftover would fail them.
        pd_test::start_pd();
        console();
    }
};

// The value every data file of these tests holds at row r, column c, tap j.
float data_value(int r, int c, int j, float offset) { return offset + static_cast<float>(r * 256 + c * 128 + j) / 131072.0f; }

// A data file of the given blocks, each a free line and 128 pairs.
std::string data_file(int blocks, float offset, const char *eol = "\n")
{
    std::string text;
    char pair[64];
    for (int r = 0; r < blocks; ++r) {
        text += "block " + std::to_string(r) + eol;
        for (int j = 0; j < 128; ++j) {
            // Nine significant digits bring a float back exactly, which lets the tests compare the
            // table with == and no tolerance. The first pair at offset 1 is written "1
            // 1.00097656", as 128 / 131072 is 0.0009765625.
            std::snprintf(pair, sizeof pair, "%.9g %.9g%s", data_value(r, 0, j, offset), data_value(r, 1, j, offset), eol);
            text += pair;
        }
    }
    return text;
}

uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

bool table_holds(float offset)
{
    // The file holds pairs, column 0 before column 1 on each line, while the table is indexed row,
    // column, tap. As each cell has its own value, swapped columns or a row shifted by one are
    // found too.
    for (int r = 0; r < BINAURAL_ROWS; ++r)
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < BINAURAL_TAPS; ++j)
                if (binaural_impulses[r][c][j] != data_value(r, c, j, offset))
                    return false;
    return true;
}

// A folder with a copy of the one-object patch and, optionally, a data file.
struct PatchDir : vorn_test::ScratchDir {
    // The patch is copied because the data file is looked for in the folder of the patch being
    // opened. copy_file throws if the source is absent, so a wrong patches folder fails the test
    // at once.
    PatchDir() { fs::copy_file(fs::path(patches) / "binaural.pd", path / "binaural.pd"); }
    void write_data(const std::string &text) const { write("binaural_data.txt", text); }
    std::string loaded_line() const { return "verbose(3): binaural~: loaded " + path.string() + "/binaural_data.txt"; }
    std::string error_line() const
    {
        return "error: binaural~: could not load " + path.string() + "/binaural_data.txt, check format?";
    }
};

} // namespace

TEST_F(Binaural, RegistrationPostsTheBannerEachTime)
{
    sys_lock();
    // The class is registered a second time under Pd's lock. It must stay creatable afterwards,
    // which the two objects of the patch opened below show.
    binaural_tilde_setup();
    sys_unlock();
    EXPECT_EQ(console(), banner);
    Patch patch("binaural_args.pd", patches);
    EXPECT_EQ(patch.binaurals().size(), 2u);
}

TEST_F(Binaural, PositionRules)
{
    struct Case {
        const char *selector;
        float value;
        float azimuth;
        unsigned int first_slot;
        float elevation;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // An azimuth above 180 is mirrored to 360 minus itself and the two column slots change places:
    // 270 gives 90 with first slot 1. Outside 0 to 360, or not a number, it becomes 0 with the
    // slots unswapped. Elevation is instead clamped to -40 to 90 and kept as a tenth, so 95 gives
    // 9; only NaN turns into 0.
    const Case cases[] = {
        {"azimuth", 180.0f, 180.0f, 0, 0.0f},   {"azimuth", 180.5f, 179.5f, 1, 0.0f},
        {"azimuth", 360.0f, 0.0f, 1, 0.0f},     {"azimuth", -1.0f, 0.0f, 0, 0.0f},
        {"azimuth", 361.0f, 0.0f, 0, 0.0f},     {"azimuth", 90.0f, 90.0f, 0, 0.0f},
        {"azimuth", 270.0f, 90.0f, 1, 0.0f},    {"azimuth", nan, 0.0f, 0, 0.0f},
        {"azimuth", -nan, 0.0f, 0, 0.0f},       {"azimuth", inf, 0.0f, 0, 0.0f},
        {"elevation", 95.0f, 0.0f, 0, 9.0f},    {"elevation", -90.0f, 0.0f, 0, -4.0f},
        {"elevation", 45.0f, 0.0f, 0, 4.5f},    {"elevation", 30.0f, 0.0f, 0, 3.0f},
        {"elevation", 33.0f, 0.0f, 0, static_cast<float>(33.0 * 0.1)},    {"elevation", nan, 0.0f, 0, 0.0f},
        {"elevation", -nan, 0.0f, 0, 0.0f},     {"elevation", inf, 0.0f, 0, 9.0f},
        {"elevation", -inf, 0.0f, 0, -4.0f},
    };
    for (const Case &c : cases) {
        // A new object for each case, so the values a message does not touch are expected at their
        // defaults, and a swap of slots from the case before cannot carry over.
        Patch patch("binaural.pd", patches);
        t_binaural *x = patch.binaurals().at(0);
        send_float(x, c.selector, c.value);
        SCOPED_TRACE(std::string(c.selector) + " " + std::to_string(c.value));
        if (std::isnan(c.azimuth))
            EXPECT_TRUE(std::isnan(x->cur_azimuth));
        else
            EXPECT_EQ(x->cur_azimuth, c.azimuth);
        if (std::isnan(c.elevation))
            EXPECT_TRUE(std::isnan(x->cur_elevation));
        else
            EXPECT_EQ(x->cur_elevation, c.elevation);
        EXPECT_EQ(x->first_column_slot, c.first_slot);
        // The two slots are always 0 and 1 in one order or the other; equal slots would give both
        // ears the same column.
        EXPECT_EQ(x->second_column_slot, 1 - c.first_slot);
    }
}

TEST_F(Binaural, FinitePositionsKeepTheirBits)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> azimuth(-0.0f, 180.0f), elevation(-40.0f, 90.0f);
    Patch patch("binaural.pd", patches);
    t_binaural *x = patch.binaurals().at(0);
    for (int i = 0; i < 1000; ++i) {
        // The first round sends negative zero, which == cannot tell from zero; that is why the
        // checks below compare bits. Azimuths stay within 0 to 180, where no mirroring applies.
        const float a = i == 0 ? -0.0f : azimuth(random), e = i == 0 ? -0.0f : elevation(random);
        send_float(x, "azimuth", a);
        send_float(x, "elevation", e);
        ASSERT_EQ(bits(x->cur_azimuth), bits(a)) << a;
        // The tenth is taken in double and narrowed once. Multiplying by 0.1f in float could
        // differ in the last bit.
        ASSERT_EQ(bits(x->cur_elevation), bits(static_cast<float>(static_cast<double>(e) * 0.1))) << e;
    }
}

TEST_F(Binaural, APositionThatIsNotANumberPlaysAsZero)
{
    // Through Pd: adc~ into binaural~ into dac~ 1 2, as a patch mixes it.
    Patch patch("binaural_chain.pd", patches);
    ASSERT_TRUE(patch.ok());
    libpd_init_audio(1, 2, 48000);
    libpd_start_message(1);
    libpd_add_float(1.0f);
    libpd_finish_message("pd", "dsp");
    // Eight ticks of 64 make 512 samples, four times the filter's 128 taps, so a run of silence is
    // long enough to push all earlier input out of its history.
    const int ticks = 8;
    std::vector<float> in(ticks * 64);
    for (size_t t = 0; t < in.size(); ++t)
        in[t] = std::sin(0.05f * static_cast<float>(t));
    auto play = [&](float az, float el) {
        libpd_float("az", az);
        libpd_float("el", el);
        std::vector<float> out(ticks * 64 * 2), silence(ticks * 64, 0.0f);
        // the history of the last position's input emptied first
        libpd_process_float(ticks, silence.data(), out.data());
        // The second call overwrites out, so what is returned is the answer to the sine alone; the
        // output of the silent run is dropped.
        libpd_process_float(ticks, in.data(), out.data());
        return out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> at_zero = play(0.0f, 0.0f);
    float peak = 0;
    for (float v : at_zero)
        peak = std::max(peak, std::fabs(v));
    // Without this check the comparisons below would also pass if the chain gave only silence.
    EXPECT_GT(peak, 0.1f);
    for (const auto &position : {std::pair<float, float>{nan, 0.0f}, {0.0f, nan}, {nan, nan}, {-nan, -nan}}) {
        // The position is moved away first. If a NaN were merely ignored, the object would stay at
        // 90 and 30 and the next output would differ from at_zero.
        play(90.0f, 30.0f);
        EXPECT_EQ(play(position.first, position.second), at_zero);
    }
    // The DSP switch belongs to the whole of Pd, not to this patch, so it is turned off again for
    // the tests that follow.
    libpd_start_message(1);
    libpd_add_float(0.0f);
    libpd_finish_message("pd", "dsp");
}

TEST_F(Binaural, CreationArgumentsActLikeMessages)
{
    Patch patch("binaural_args.pd", patches);
    std::vector<t_binaural *> objects = patch.binaurals();
    ASSERT_EQ(objects.size(), 2u);
    // The first object of the patch has creation arguments, the second has none and shows the
    // defaults before it is moved by messages. Sending it 270 and 30 must bring both to the same
    // state: azimuth 90, elevation 3, slots swapped.
    t_binaural *made = objects[0], *told = objects[1];
    EXPECT_EQ(told->cur_azimuth, 0.0f);
    EXPECT_EQ(told->first_column_slot, 0u);
    send_float(told, "azimuth", 270.0f);
    send_float(told, "elevation", 30.0f);
    EXPECT_EQ(made->cur_azimuth, 90.0f);
    EXPECT_EQ(made->cur_elevation, 3.0f);
    EXPECT_EQ(made->first_column_slot, 1u);
    EXPECT_EQ(made->cur_azimuth, told->cur_azimuth);
    EXPECT_EQ(made->cur_elevation, told->cur_elevation);
    EXPECT_EQ(made->first_column_slot, told->first_column_slot);
    EXPECT_EQ(made->second_column_slot, told->second_column_slot);
    EXPECT_EQ(made->impulses, binaural_impulses);
}

TEST_F(Binaural, FloatsInTheSecondAndThirdInletsMovePosition)
{
    Patch patch("binaural_chain.pd", patches);
    t_binaural *x = patch.binaurals().at(0);
    // libpd_float returns 0 only if something in the patch receives that name, so a renamed
    // receiver fails here rather than in the position checks. 200 mirrors to 160 with the slots
    // swapped, and -20 is kept as -2.
    EXPECT_EQ(libpd_float("az", 200.0f), 0);
    EXPECT_EQ(libpd_float("el", -20.0f), 0);
    EXPECT_EQ(x->cur_azimuth, 160.0f);
    EXPECT_EQ(x->first_column_slot, 1u);
    EXPECT_EQ(x->cur_elevation, -2.0f);
}

TEST_F(Binaural, WellFormedDataFilesReplaceTheTable)
{
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {
        {"exact", data_file(368, 1.0f)},
        {"text after the last block", data_file(368, 1.0f) + "block 368\n0.5 0.5\ntrailing words\n"},
        {"CR LF line ends", data_file(368, 1.0f, "\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Zeros first, since the cases load the same values: otherwise a load that did nothing
        // would pass on what the case before had left.
        std::memset(binaural_impulses, 0, sizeof binaural_impulses);
        PatchDir dir;
        dir.write_data(c.text);
        console();
        Patch patch("binaural.pd", dir.path.string());
        ASSERT_TRUE(patch.ok());
        EXPECT_EQ(console(), std::vector<std::string>{dir.loaded_line()});
        EXPECT_TRUE(table_holds(1.0f));
    }
}

TEST_F(Binaural, BrokenDataFilesChangeNothing)
{
    std::string bad_number = data_file(368, 1.0f);
    // "block 5\n" is eight characters long, so the character replaced is the first digit of that
    // block's first pair, which then begins with "x.".
    bad_number.replace(bad_number.find("block 5\n") + 8, 1, "x");
    std::string early_end = data_file(368, 1.0f);
    // A line holds at most two numbers of ten characters, a space and a newline, 22 in all.
    // Cutting 40 therefore removes at least the whole last pair, while the 367 blocks before it
    // stay good.
    early_end.resize(early_end.size() - 40);
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"367 blocks", data_file(367, 1.0f)},
        {"ends inside the last block", early_end},
        {"a number that does not convert", bad_number},
        {"only free lines", std::string(368 * 2, '\n')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(binaural_impulses, 0, sizeof binaural_impulses);
        // The table gets the pattern of offset 2, while the files hold offset 1. A reader that
        // wrote rows into the table as it went would leave some of offset 1 behind when it failed
        // near the end, and table_holds(2.0f) would notice.
        for (int r = 0; r < BINAURAL_ROWS; ++r)
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < BINAURAL_TAPS; ++j)
                    binaural_impulses[r][ch][j] = data_value(r, ch, j, 2.0f);
        PatchDir dir;
        dir.write_data(c.text);
        console();
        Patch patch("binaural.pd", dir.path.string());
        ASSERT_TRUE(patch.ok());
        // The object is made all the same.
        EXPECT_EQ(patch.binaurals().size(), 1u);
        EXPECT_EQ(console(), std::vector<std::string>{dir.error_line()});
        EXPECT_TRUE(table_holds(2.0f));
    }
}

TEST_F(Binaural, NoDataFileIsSilent)
{
    // The table may hold anything an earlier test loaded, so the cell is compared with its value
    // before the patch opened, not with a constant.
    const float before = binaural_impulses[100][1][10];
    Patch patch("binaural.pd", patches);
    EXPECT_TRUE(console().empty());
    EXPECT_EQ(binaural_impulses[100][1][10], before);
}

TEST_F(Binaural, TheLastObjectCreatedWithAFileDecidesForAll)
{
    PatchDir first, second;
    first.write_data(data_file(368, 1.0f));
    second.write_data(data_file(368, 3.0f));
    Patch a("binaural.pd", first.path.string());
    Patch b("binaural.pd", second.path.string());
    EXPECT_TRUE(table_holds(3.0f));
    // Objects point to one shared table and have no copy of their own, so the second load also
    // changes what the first object plays.
    EXPECT_EQ(a.binaurals().at(0)->impulses, b.binaurals().at(0)->impulses);
}

TEST_F(Binaural, ADataFileLoadedWhileObjectsPlayReachesTheirNextBlock)
{
    struct Object {
        t_binaural *x;
        reference_filter reference;
    };
    // The loads below overwrite the global table, so its values are kept as one flat run of rows ×
    // 2 × taps floats and copied back at the end.
    std::vector<float> saved(&binaural_impulses[0][0][0], &binaural_impulses[0][0][0] + BINAURAL_ROWS * 2 * BINAURAL_TAPS);
    Patch playing("binaural_args.pd", patches);
    std::vector<Object> objects;
    for (t_binaural *x : playing.binaurals())
        objects.push_back({x, {}});
    ASSERT_EQ(objects.size(), 2u);
    // The one made with arguments stands at 270, 30; the other is moved.
    reference_set_azimuth(&objects[0].reference, 270.0f);
    reference_set_elevation(&objects[0].reference, 30.0f);
    send_float(objects[1].x, "azimuth", 33.0f);
    send_float(objects[1].x, "elevation", -12.0f);
    reference_set_azimuth(&objects[1].reference, 33.0f);
    reference_set_elevation(&objects[1].reference, -12.0f);
    std::vector<float> in(64), left(64), right(64), ref_left(64), ref_right(64);
    // Blocks before, at and after each load, the positions standing still.
    const float offsets[] = {0.0f, 1.0f, 0.0f, 3.0f, 1.0f};
    // Each offset covers three blocks, and a load comes before the middle one unless the offset is
    // 0. With five offsets that means loads before blocks 4, 10 and 13, and undisturbed blocks
    // around them.
    for (size_t b = 0; b < 3 * std::size(offsets); ++b) {
        if (b % 3 == 1 && offsets[b / 3] != 0.0f) {
            PatchDir dir;
            dir.write_data(data_file(368, offsets[b / 3]));
            console();
            // The loading patch and its folder are gone again before the next block is played; the
            // loaded table must outlive both.
            Patch loading("binaural.pd", dir.path.string());
            ASSERT_EQ(console(), std::vector<std::string>{dir.loaded_line()});
        }
        for (size_t o = 0; o < objects.size(); ++o) {
            for (size_t t = 0; t < in.size(); ++t)
                in[t] = std::sin(0.1f * static_cast<float>(b * 64 + t + o));
            // The array is laid out as Pd passes it to a perform routine: slot 0 is the routine's
            // own place, then come the object, the input, the two outputs and the block length.
            t_int w[6] = {0, (t_int)objects[o].x, (t_int)in.data(), (t_int)left.data(), (t_int)right.data(), 64};
            binaural_perform(w);
            // The reference is handed the table itself at each block, so after a load the object
            // matches it only if it too plays from the new values, although no position message
            // was sent.
            reference_block(&objects[o].reference, binaural_impulses, in.data(), ref_left.data(), ref_right.data(), 64);
            SCOPED_TRACE("block " + std::to_string(b) + " object " + std::to_string(o));
            EXPECT_EQ(left, ref_left);
            EXPECT_EQ(right, ref_right);
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(std::memcmp(objects[o].x->kernel[c], objects[o].reference.kernel[c], sizeof objects[o].reference.kernel[c]), 0);
        }
    }
    std::copy(saved.begin(), saved.end(), &binaural_impulses[0][0][0]);
    binaural_table_changed();
}

TEST_F(Binaural, NumbersThatAreNotFiniteOrTooLargeFailTheLoad)
{
    // FLT_MAX / 128 is 0x1.fffffep120, 2.65845583e36.
    struct Case {
        const char *number;
        bool loads;
    };
    // The bound is FLT_MAX / 128, so that 128 products with a full-scale input still fit in a
    // float. 0x1p121 is the very next float above it and fails. 1e38 is finite but too large, and
    // the tiny 1e-45 loads.
    const Case cases[] = {
        {"nan", false},          {"-NAN", false},          {"nan(123)", false},       {"inf", false},
        {"-Infinity", false},    {"1e38", false},          {"-1e39", false},          {"1e400", false},
        {"2.7e36", false},       {"-2.6585e36", false},    {"0x1p121", false},        {"0x1.fffffep120", true},
        {"2.6584e36", true},     {"-2.6584558e36", true},  {"1e-45", true},           {"-0x1.8p-3", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        std::string text = data_file(368, 1.0f);
        // the left ear's value of block 200's pair 64
        const size_t line = text.find("block 200\n");
        // The first step of the loop passes the free line and reaches pair 0, so the 65 steps end
        // at the start of pair 64.
        size_t at = line;
        for (int i = 0; i <= 64; ++i)
            at = text.find('\n', at) + 1;
        const size_t space = text.find(' ', at);
        // The text between the space and the newline is the line's second number, column 1 of the
        // table. The first number stays, so only one value in the file is unusual.
        text.replace(space + 1, text.find('\n', space) - space - 1, c.number);
        std::memset(binaural_impulses, 0, sizeof binaural_impulses);
        PatchDir dir;
        dir.write_data(text);
        console();
        Patch patch("binaural.pd", dir.path.string());
        ASSERT_TRUE(patch.ok());
        EXPECT_EQ(console(), std::vector<std::string>{c.loads ? dir.loaded_line() : dir.error_line()});
        if (c.loads)
            EXPECT_EQ(binaural_impulses[200][1][64], std::strtof(c.number, nullptr));
        else
            EXPECT_EQ(binaural_impulses[200][1][64], 0.0f);
        // The last cell of the table shows that a load is all or nothing: a bad number in block
        // 200 keeps the rows after it, like those before, at zero.
        EXPECT_EQ(binaural_impulses[367][1][127], c.loads ? data_value(367, 1, 127, 1.0f) : 0.0f);
    }
}

TEST_F(Binaural, TheLargestValuesOnAFullScaleInputStayFinite)
{
    for (float sign : {1.0f, -1.0f}) {
        std::string text;
        char number[32];
        // The bound has to survive printing and reading without change; one rounding step upwards
        // would make the file fail to load.
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(sign * BINAURAL_DATA_VALUE_MAX));
        for (int r = 0; r < 368; ++r) {
            text += "block\n";
            for (int j = 0; j < 128; ++j)
                text += std::string(number) + " " + number + "\n";
        }
        PatchDir dir;
        dir.write_data(text);
        console();
        Patch patch("binaural.pd", dir.path.string());
        ASSERT_EQ(console(), std::vector<std::string>{dir.loaded_line()});
        t_binaural *x = patch.binaurals().at(0);
        for (float input : {1.0f, -1.0f}) {
            // The block is twice as long as the filter. Sample 255 depends only on inputs 128 to
            // 255 of this same block, so nothing from the round with the opposite sign is left in
            // it.
            std::vector<float> in(256, input), left(256), right(256);
            t_int w[6] = {0, (t_int)x, (t_int)in.data(), (t_int)left.data(), (t_int)right.data(), 256};
            binaural_perform(w);
            for (int t = 0; t < 256; ++t) {
                ASSERT_TRUE(std::isfinite(left[t])) << t;
                ASSERT_TRUE(std::isfinite(right[t])) << t;
            }
            // the sum of 128 of the largest products is the largest float
            EXPECT_EQ(std::fabs(left[255]), FLT_MAX);
        }
    }
}

namespace {

void set_modified(const fs::path &file, time_t seconds)
{
    // Access and modification time are both set, with zero nanoseconds, so two separate writes can
    // be given exactly the same time.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A data file of offset 1 whose first number (1) is the digit given: the
// same size whatever the digit.
std::string data_file_starting(char digit)
{
    std::string text = data_file(368, 1.0f);
    const size_t first = text.find('\n') + 1;
    // At offset 1 the first number prints as a bare "1". Only then does exchanging one character
    // change the value and keep the file's size.
    EXPECT_EQ(text[first], '1');
    EXPECT_EQ(text[first + 1], ' ');
    text[first] = digit;
    return text;
}

} // namespace

TEST_F(Binaural, AnUnchangedFileIsNotReadAgain)
{
    PatchDir dir, other;
    const fs::path file = dir.path / "binaural_data.txt";
    other.write_data(data_file(368, 3.0f));
    dir.write_data(data_file_starting('1'));
    set_modified(file, 1000000000);
    auto open_here = [&](float first_value) {
        console();
        Patch patch("binaural.pd", dir.path.string());
        // The loaded line is expected at every creation, also when the numbers come from memory
        // and the file is not read.
        EXPECT_EQ(console(), std::vector<std::string>{dir.loaded_line()});
        EXPECT_EQ(binaural_impulses[0][0][0], first_value);
        // The last cell comes from the same file but does not depend on the digit, so it shows
        // that the whole table was put back, not just its first value.
        EXPECT_EQ(binaural_impulses[367][1][127], data_value(367, 1, 127, 1.0f));
    };
    open_here(1.0f);

    // Other values, the same size and modification time: not read again,
    // also after another folder's file has taken the table.
    dir.write_data(data_file_starting('2'));
    set_modified(file, 1000000000);
    {
        Patch elsewhere("binaural.pd", other.path.string());
        // The other file now fills the table. For the first value to be 1 again afterwards, the
        // numbers of the first file must have been kept apart from the table.
        EXPECT_TRUE(table_holds(3.0f));
    }
    open_here(1.0f);

    // Another modification time: read again.
    set_modified(file, 1000000001);
    open_here(2.0f);
    // Another size: read again.
    dir.write_data(data_file_starting('5') + "more text\n");
    // The time is the same as before and only the length differs. The added words come after the
    // last block, so they change the size without breaking the format.
    set_modified(file, 1000000001);
    open_here(5.0f);
    // Another file put in its place, of the same size and time: read again.
    other.write("replacement", data_file_starting('6') + "more text\n");
    // Size and time equal those of the file replaced, so only the identity of the file itself can
    // tell the two apart.
    fs::rename(other.path / "replacement", file);
    set_modified(file, 1000000001);
    open_here(6.0f);
}

TEST_F(Binaural, MoreFilesThanAreKeptStillDecideForAll)
{
    // Two more files than are kept. When the second round returns to a file, more others have been
    // opened since than can be kept, so its values must be right whether they are remembered or
    // read again.
    const int files = BINAURAL_DATA_FILES_KEPT + 2;
    std::vector<std::unique_ptr<PatchDir>> dirs;
    for (int i = 0; i < files; ++i) {
        dirs.push_back(std::make_unique<PatchDir>());
        dirs.back()->write_data(data_file(368, 10.0f + static_cast<float>(i)));
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < files; ++i) {
            Patch patch("binaural.pd", dirs[i]->path.string());
            EXPECT_TRUE(table_holds(10.0f + static_cast<float>(i))) << "round " << round << ", file " << i;
        }
}

TEST_F(Binaural, AFailedFileIsReportedAtEveryCreation)
{
    PatchDir dir;
    dir.write_data(data_file(367, 1.0f));
    std::memset(binaural_impulses, 0, sizeof binaural_impulses);
    // The failure itself must not be remembered as done: each of the three creations posts the
    // error and leaves the table at zero.
    for (int i = 0; i < 3; ++i) {
        console();
        Patch patch("binaural.pd", dir.path.string());
        EXPECT_EQ(console(), std::vector<std::string>{dir.error_line()});
        EXPECT_EQ(binaural_impulses[0][0][0], 0.0f);
    }
}

TEST_F(Binaural, ALoadReachesExistingObjectsAtTheirNextBlock)
{
    PatchDir first, second;
    first.write_data(data_file(368, 1.0f));
    second.write_data(data_file(368, 3.0f));
    Patch a("binaural.pd", first.path.string());
    t_binaural *x = a.binaurals().at(0);
    // An impulse every 128 samples: each block puts out the kernels, here
    // at azimuth 0 and elevation 0 the table's row 134.
    std::vector<float> in(128, 0.0f), left(128), right(128);
    in[0] = 1.0f;
    auto block = [&] {
        // The perform routine gets a fresh copy, so each block starts from the same impulse
        // whatever is done to the buffer.
        std::vector<float> copy = in;
        t_int w[6] = {0, (t_int)x, (t_int)copy.data(), (t_int)left.data(), (t_int)right.data(), 128};
        binaural_perform(w);
    };
    block();
    block();
    // With the slots unswapped the left output plays column 1 and the right one column 0. For tap
    // 5 the left value is 1 + (134 × 256 + 128 + 5) / 131072, about 1.2627.
    EXPECT_EQ(left[5], data_value(134, 1, 5, 1.0f));
    EXPECT_EQ(right[5], data_value(134, 0, 5, 1.0f));
    Patch b("binaural.pd", second.path.string());
    // One block after the load is enough, without any message to the object; all 128 taps of both
    // ears are then compared.
    block();
    for (int j = 0; j < 128; ++j) {
        ASSERT_EQ(left[j], data_value(134, 1, j, 3.0f)) << j;
        ASSERT_EQ(right[j], data_value(134, 0, j, 3.0f)) << j;
    }
}

TEST_F(Binaural, WhatIsNotARegularFileIsNotRead)
{
    PatchDir good;
    good.write_data(data_file(368, 1.0f));
    enum Kind { fifo, link_to_zero, link_to_fifo, link_to_regular };
    struct Case {
        const char *what;
        Kind kind;
    };
    const Case cases[] = {
        {"a FIFO", fifo},
        {"a link to /dev/zero", link_to_zero},
        {"a link to a FIFO", link_to_fifo},
        {"a link to a regular file", link_to_regular},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(binaural_impulses, 0, sizeof binaural_impulses);
        PatchDir dir;
        const fs::path file = dir.path / "binaural_data.txt";
        std::unique_ptr<vorn_test::FifoGuard> guard;
        // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so an
        // object that read either would hang its creation. The kind of file has to be judged
        // behind a link as well.
        if (c.kind == fifo)
            guard = std::make_unique<vorn_test::FifoGuard>(file);
        if (c.kind == link_to_fifo) {
            guard = std::make_unique<vorn_test::FifoGuard>(dir.path / "elsewhere");
            fs::create_symlink(dir.path / "elsewhere", file);
        }
        if (c.kind == link_to_zero)
            fs::create_symlink("/dev/zero", file);
        if (c.kind == link_to_regular)
            fs::create_symlink(good.path / "binaural_data.txt", file);
        console();
        Patch patch("binaural.pd", dir.path.string());
        ASSERT_TRUE(patch.ok());
        EXPECT_EQ(patch.binaurals().size(), 1u);
        const bool loads = c.kind == link_to_regular;
        // The loaded line names the link in the patch's folder, not the file the link leads to.
        EXPECT_EQ(console(), std::vector<std::string>{loads ? dir.loaded_line() : dir.error_line()});
        EXPECT_EQ(table_holds(1.0f), loads);
        if (guard)
            EXPECT_FALSE(guard->released());
    }
    // A folder of that name is passed over, as Pd's search does.
    PatchDir dir;
    // Neither a loaded line nor an error is expected here, unlike for the FIFO and the device,
    // which count as found and are refused.
    fs::create_directory(dir.path / "binaural_data.txt");
    console();
    Patch patch("binaural.pd", dir.path.string());
    EXPECT_TRUE(console().empty());
}

TEST_F(Binaural, ReadingIsBounded)
{
    std::string long_line = data_file(368, 1.0f);
    // The offset 7 is the place just before the newline of "block 7". The seven characters already
    // there count, so this line is one longer than BINAURAL_DATA_LINE_MAX and the next one exactly
    // that long.
    long_line.insert(long_line.find("block 7\n") + 7, std::string(BINAURAL_DATA_LINE_MAX - 7 + 1, 'x'));
    std::string longest_line = data_file(368, 1.0f);
    longest_line.insert(longest_line.find("block 7\n") + 7, std::string(BINAURAL_DATA_LINE_MAX - 7, 'x'));
    // Blank space between the pairs, so that the blocks span more than the bound.
    std::string wide;
    // There are 368 × 128 pair lines. Dividing the bound by that number and adding one space makes
    // the padding alone exceed it, while every number stays readable.
    const std::string pad(BINAURAL_DATA_SPAN_MAX / (368 * 128) + 1, ' ');
    for (char ch : data_file(368, 1.0f))
        wide += ch == '\n' ? pad + ch : std::string(1, ch);
    struct Case {
        const char *what;
        std::string text;
        bool loads;
    };
    const Case cases[] = {
        {"a free line one byte too long", long_line, false},
        {"the longest free line", longest_line, true},
        {"blocks that span too much", wide, false},
        {"much text after the blocks", data_file(368, 1.0f) + std::string(2 * BINAURAL_DATA_SPAN_MAX, 'x'), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(binaural_impulses, 0, sizeof binaural_impulses);
        PatchDir dir;
        dir.write_data(c.text);
        console();
        Patch patch("binaural.pd", dir.path.string());
        EXPECT_EQ(console(), std::vector<std::string>{c.loads ? dir.loaded_line() : dir.error_line()});
        EXPECT_EQ(table_holds(1.0f), c.loads);
    }
    // A gigabyte without a newline (sparse, it takes no room) fails at the bound.
    PatchDir dir;
    dir.write_data("");
    // Growing an empty file fills it with zero bytes, so there is no newline to end the first free
    // line, and the reader has to give up on length alone.
    fs::resize_file(dir.path / "binaural_data.txt", std::uintmax_t(1) << 30);
    console();
    Patch patch("binaural.pd", dir.path.string());
    EXPECT_EQ(console(), std::vector<std::string>{dir.error_line()});
}

TEST_F(Binaural, PdsSearchPathIsLookedAtAfterThePatchsFolder)
{
    PatchDir on_path, here, passed_over, bad_on_path;
    on_path.write_data(data_file(368, 1.0f));
    here.write_data(data_file(368, 3.0f));
    fs::create_directory(passed_over.path / "binaural_data.txt");
    fs::create_symlink("/dev/zero", bad_on_path.path / "binaural_data.txt");
    // The folder is left with nothing but the link to the device.
    fs::remove(bad_on_path.path / "binaural.pd");
    struct Case {
        const char *what;
        const PatchDir &patch_dir;
        const PatchDir &found;
        float offset;
    };
    const Case cases[] = {
        {"the patch's own file first", here, here, 3.0f},
        {"a folder passed over", passed_over, on_path, 1.0f},
    };
    // The order matters: the refused file comes first on the path and the good one second. The
    // error shows that the search ends at the first file found and does not go on to a later one
    // that would load.
    libpd_add_to_search_path(bad_on_path.path.c_str());
    libpd_add_to_search_path(on_path.path.c_str());
    {
        // The first file found on the path is no regular file: refused.
        PatchDir none;
        console();
        Patch patch("binaural.pd", none.path.string());
        EXPECT_EQ(console(), std::vector<std::string>{bad_on_path.error_line()});
    }
    // The path is rebuilt without the refused file, which would otherwise be met before on_path in
    // the case of the folder passed over.
    libpd_clear_search_path();
    libpd_add_to_search_path(on_path.path.c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(binaural_impulses, 0, sizeof binaural_impulses);
        console();
        Patch patch("binaural.pd", c.patch_dir.path.string());
        EXPECT_EQ(console(), std::vector<std::string>{c.found.loaded_line()});
        EXPECT_TRUE(table_holds(c.offset));
    }
    // The search path is global to Pd. Left in place, it would let patches without a data file of
    // their own find one in later tests.
    libpd_clear_search_path();
}
