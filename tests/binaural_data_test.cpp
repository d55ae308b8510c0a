// binaural~'s data-file reader against the C library's strtof: every number
// read to the same float, and ended at the same place, in every form strtof
// takes; whole files of such numbers, in chunks as the reader takes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "binaural_data.h"
#include "scratch_dir.hpp"

namespace {

uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The parser and strtof on the same text: the same bits and the same end.
void expect_as_strtof(const std::string &text)
{
    char *ours_end = nullptr, *their_end = nullptr;
    const float ours = binaural_parse_number(text.c_str(), &ours_end);
    const float theirs = std::strtof(text.c_str(), &their_end);
    ASSERT_EQ(bits(ours), bits(theirs)) << '"' << text << "\" read as " << ours << ", strtof " << theirs;
    ASSERT_EQ(ours_end - text.c_str(), their_end - text.c_str()) << '"' << text << '"';
}

float random_float(std::mt19937_64 &random)
{
    for (;;) {
        const uint32_t u = static_cast<uint32_t>(random());
        float f;
        std::memcpy(&f, &u, sizeof f);
        if (std::isfinite(f))
            return f;
    }
}

// The forms of a number: printf's, with digits to spare or too few, points
// halfway between two floats and just beside them, plain digit strings.
std::string random_number(std::mt19937_64 &random)
{
    char text[128];
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    const float f = random_float(random);
    switch (pick(6)) {
    case 0:
        std::snprintf(text, sizeof text, "%.*g", 1 + pick(12), static_cast<double>(f));
        break;
    case 1:
        std::snprintf(text, sizeof text, pick(2) ? "%+.*e" : "%.*E", pick(20), static_cast<double>(f));
        break;
    case 2: {
        // halfway to the next float, exact or cut to 15 to 20 digits
        const double half = (static_cast<double>(f) + static_cast<double>(std::nextafterf(f, INFINITY))) / 2;
        std::snprintf(text, sizeof text, "%.*g", pick(2) ? 40 : 15 + pick(6), half);
        break;
    }
    case 3: {
        // a float of ordinary size, a few units off in its 17th digit
        const double unit = f == 0.0f ? 1.0 : static_cast<double>(f) / std::ldexp(1.0, std::ilogb(f));
        const double near = std::ldexp(unit, pick(40) - 30);
        std::snprintf(text, sizeof text, "%.16e", near);
        std::string s = text;
        const size_t e = s.find('e');
        s[e - 1] = static_cast<char>('0' + pick(10));
        return s;
    }
    case 4:
        std::snprintf(text, sizeof text, "%.*f", pick(12), static_cast<double>(f) * 1e-30);
        break;
    default: {
        std::string s = pick(3) ? "" : (pick(2) ? "-" : "+");
        const int digits = 1 + pick(24), point = pick(digits + 2) - 1;
        for (int i = 0; i < digits; ++i) {
            if (i == point)
                s += '.';
            s += static_cast<char>('0' + pick(10));
        }
        if (pick(2))
            s += (pick(2) ? "e" : "E") + std::string(pick(2) ? "-" : "") + std::to_string(pick(50));
        return s;
    }
    }
    return text;
}

} // namespace

TEST(BinauralData, TrickyFormsReadAsStrtofReadsThem)
{
    const std::string zeros_70000(70000, '0');
    const char *forms[] = {
        "0", "-0", "+0", "0.0", "-0.0e10", "000", "1", "1.", ".5", "-.5", "+.5e1", "1e", "1e+", "1e-", "1ex",
        "1.5e+3", "1.5E-3", "00001.000", "1e0000000000000000005", "0x1p3", "0X1.8P-1", "-0x.8p1", "0x", "0x.",
        "0xg", "0x1p", "0x1.fffffep127", "0x1.ffffffp127", "inf", "-inf", "INF", "infinity", "-Infinity",
        "infinit", "nan", "-nan", "nan()", "nan(abc_123)", "nan(", "NaN(1", ".", "-", "+", "", " 1.5", "\t-2",
        "\n\v\f\r 3", "e5", ".e5", "1..2", "1.2.3", "--1", "+-1", "1 2", "1\x01", "5,5",
        // the largest float, and the point halfway beyond it where strtof turns to infinity
        "3.4028235e38", "3.40282347e38", "3.4028236e38", "340282356779733661637539395458142568447",
        "340282356779733661637539395458142568448", "340282356779733661637539395458142568449",
        "3.402823567797336e38", "3.4028235677973366e38", "1e39", "-1e39", "1e400",
        // the smallest floats
        "1.17549435e-38", "1.1754942e-38", "1e-45", "1.4e-45", "7.006492321624086e-46",
        "7.006492321624085e-46", "7e-46", "1e-50",
        // points halfway between two floats, and beside them within the digits the parser takes
        "16777217", "16777219", "16777217.000000001", "16777216.99999999999", "1.000000059604644775",
        "1.000000059604644776", "1.000000059604644775390625", "1.000000178813934326", "1.000000178813934327",
        "0.1", "0.2", "0.3", "1e22", "1e23", "1e-22", "1e-23", "9999999999999999999", "99999999999999999999",
        "1234567890123456789012345678901234567890e-30", "0.000000000000000000000000000001",
        "4.7019774e-38", "2.6584558e36", "2.6584559e36", "2.658456e36",
        "1e100000", "1e-100000", "0e999999999999", "1e2147483648", "1e-2147483649",
    };
    for (const char *form : forms)
        expect_as_strtof(form);
    expect_as_strtof("0." + zeros_70000 + "1e70001");
    expect_as_strtof("0." + zeros_70000 + "1e70020");
    expect_as_strtof("1" + zeros_70000 + "e-70000");
    expect_as_strtof(std::string(5000, '9') + ".5");
}

TEST(BinauralData, RandomNumbersReadAsStrtofReadsThem)
{
    std::mt19937_64 random(17);
    for (int i = 0; i < 1000000; ++i)
        expect_as_strtof(random_number(random));
}

TEST(BinauralData, AWholeFileReadsAsStrtofReadsEachNumber)
{
    // Numbers of every form in range, between white space of every kind, in a
    // file of several chunks; a number of 60,000 digits somewhere in it.
    std::mt19937_64 random(23);
    const char *spaces[] = {" ", "\t", "  ", " \t ", "\v", "\f", "\r\n", "\n", " \n "};
    std::string text;
    std::vector<float> expected;
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    for (int r = 0; r < BINAURAL_ROWS; ++r) {
        text += "row " + std::to_string(r) + (pick(5) ? "\n" : "\r\n");
        for (int k = 0; k < 2 * BINAURAL_TAPS; ++k) {
            std::string number;
            do
                number = r == 200 && k == 7 ? "0." + std::string(60000, '0') + "123" : random_number(random);
            while (!(std::fabs(std::strtof(number.c_str(), nullptr)) <= BINAURAL_DATA_VALUE_MAX));
            expected.push_back(std::strtof(number.c_str(), nullptr));
            text += number + spaces[pick(9)];
        }
        text += "\n";
    }
    ASSERT_GT(text.size(), 8u * 64 * 1024);
    vorn_test::ScratchDir dir;
    dir.write("data.txt", text);
    const int fd = open((dir.path / "data.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    static float table[BINAURAL_ROWS][2][BINAURAL_TAPS];
    EXPECT_EQ(binaural_read_data(fd, table), 0);
    close(fd);
    size_t n = 0;
    for (int r = 0; r < BINAURAL_ROWS; ++r)
        for (int j = 0; j < BINAURAL_TAPS; ++j)
            for (int c = 0; c < 2; ++c, ++n)
                ASSERT_EQ(bits(table[r][c][j]), bits(expected[n])) << "row " << r << " pair " << j << " column " << c;
}

TEST(BinauralData, ANumberMayTakeAlmostAllOfTheReadersWindow)
{
    // The window is 64 KiB: a number's text must fit in it with the byte after.
    for (size_t length : {size_t(65535), size_t(65536), size_t(70000)}) {
        std::string text = "row\n0." + std::string(length - 3, '0') + "5\n";
        for (int r = 0; r < BINAURAL_ROWS; ++r) {
            if (r)
                text += "row\n";
            for (int k = r ? 0 : 1; k < 2 * BINAURAL_TAPS; ++k)
                text += "0.5\n";
        }
        vorn_test::ScratchDir dir;
        dir.write("data.txt", text);
        const int fd = open((dir.path / "data.txt").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        static float table[BINAURAL_ROWS][2][BINAURAL_TAPS];
        EXPECT_EQ(binaural_read_data(fd, table), length < 65536 ? 0 : -1) << length;
        close(fd);
    }
}
