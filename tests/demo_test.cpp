// The README's demo, run as a user runs it, and its recording checked: the
// source is heard, it goes round from one ear to the other, and it stays
// below full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "signal_measure.hpp"
#include "wav_file.hpp"

TEST(Demo, TheSourceIsHeardGoingRoundTheListener)
{
    const std::string wav = testing::TempDir() + "vorn-demo.wav";
    const std::string command = std::string(VORN_DEMO_PATH) + " " + VORN_LIBRARY_PATH + " " + VORN_DEMO_PATCHES +
                                " " + wav + " 4 2>/dev/null";
    FILE *demo = popen(command.c_str(), "r");
    ASSERT_NE(demo, nullptr);
    std::string output;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, demo)) > 0;)
        output.append(chunk, n);
    ASSERT_EQ(pclose(demo), 0) << output;
    // The patch tells the script where its source is, once a second.
    EXPECT_NE(output.find("got [azimuth, 90]"), std::string::npos) << output;
    EXPECT_NE(output.find("got [azimuth, 270]"), std::string::npos) << output;

    int rate = 0;
    const std::vector<host::Signal> sound = host::read_wav(wav, &rate);
    ASSERT_EQ(sound.size(), 2u);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(sound[0].size(), 4u * 48000);
    double most_left = 0, most_right = 0;
    for (size_t at = 0; at + 12000 <= sound[0].size(); at += 12000) {
        const double l = host::rms(host::segment(sound[0], at, 12000));
        const double r = host::rms(host::segment(sound[1], at, 12000));
        ASSERT_GT(l + r, 0.05) << "silence at " << at;
        const double db = 20 * std::log10(l / r);
        most_left = std::max(most_left, db);
        most_right = std::max(most_right, -db);
    }
    // At 90 degrees the left ear is far louder, at 270 the right.
    EXPECT_GT(most_left, 9.0);
    EXPECT_GT(most_right, 9.0);
    // Nothing else is mixed in, so a peak at full scale would clip at the
    // device; the margin covers the louder moments of a longer play.
    const double peak = std::max(host::peak(sound[0]), host::peak(sound[1]));
    EXPECT_LT(20 * std::log10(peak), -1.0) << "peak " << peak;
    std::remove(wav.c_str());
}
