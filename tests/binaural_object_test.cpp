// binaural~ as Pd creates it: registration, creation, position rules and
// the data file that replaces the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include "pd_fixture.hpp"
#include "scratch_dir.hpp"
#include "z_libpd.h"

namespace fs = std::filesystem;
using pd_test::console;
using pd_test::Patch;
using pd_test::send_float;

namespace {

const std::string patches = VORN_TEST_PATCHES;
const std::vector<std::string> banner = {"binaural~ 0.3.0: binaural filter with measured responses",
                                         "    elevation: -40 to 90 degrees, azimuth: 360 degrees",
                                         "    do not use a blocksize > 8192"};

class Binaural : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    for (int r = 0; r < BINAURAL_ROWS; ++r)
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < BINAURAL_TAPS; ++j)
                if (binaural_impulses[r][c][j] != data_value(r, c, j, offset))
                    return false;
    return true;
}

// A folder with a copy of the one-object patch and, optionally, a data file.
struct PatchDir : vorn_test::ScratchDir {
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
        const float a = i == 0 ? -0.0f : azimuth(random), e = i == 0 ? -0.0f : elevation(random);
        send_float(x, "azimuth", a);
        send_float(x, "elevation", e);
        ASSERT_EQ(bits(x->cur_azimuth), bits(a)) << a;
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
        libpd_process_float(ticks, in.data(), out.data());
        return out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> at_zero = play(0.0f, 0.0f);
    float peak = 0;
    for (float v : at_zero)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
    for (const auto &position : {std::pair<float, float>{nan, 0.0f}, {0.0f, nan}, {nan, nan}, {-nan, -nan}}) {
        play(90.0f, 30.0f);
        EXPECT_EQ(play(position.first, position.second), at_zero);
    }
    libpd_start_message(1);
    libpd_add_float(0.0f);
    libpd_finish_message("pd", "dsp");
}

TEST_F(Binaural, CreationArgumentsActLikeMessages)
{
    Patch patch("binaural_args.pd", patches);
    std::vector<t_binaural *> objects = patch.binaurals();
    ASSERT_EQ(objects.size(), 2u);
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
    bad_number.replace(bad_number.find("block 5\n") + 8, 1, "x");
    std::string early_end = data_file(368, 1.0f);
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
    EXPECT_EQ(a.binaurals().at(0)->impulses, b.binaurals().at(0)->impulses);
}
