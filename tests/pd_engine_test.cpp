// The Pd engine as built into the library, used directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libpd_additions.h"
#include "z_libpd.h"
#include "z_print_util.h"
#include "z_queued.h"

namespace {

std::vector<std::string> printed;

// The hook is a plain function pointer, so the lines go to a variable at file level. The text is
// copied into a string there.
void collect(const char *line) { printed.push_back(line); }

void dsp(float on)
{
    libpd_start_message(1);
    libpd_add_float(on);
    libpd_finish_message("pd", "dsp");
}

// Brings Pd up before the first test of this program, so the tests do not depend on their order
// for it.
class PdInit : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(libpd_init(), 0); }
};

// Registered while globals are initialised, since it has to be known before the tests run.
// GoogleTest takes ownership of the object.
const auto *pd_init = ::testing::AddGlobalTestEnvironment(new PdInit);

} // namespace

TEST(PdEngine, InitialisesOnceAndPlaysAPatch)
{
    // PdInit has already initialised Pd; a repeated call reports -1.
    EXPECT_EQ(libpd_init(), -1);
    ASSERT_EQ(libpd_init_audio(0, 2, 48000), 0);
    void *patch = libpd_openfile("sine.pd", VORN_TEST_PATCHES);
    ASSERT_NE(patch, nullptr);
    EXPECT_GE(libpd_getdollarzero(patch), 1000);
    dsp(1);

    const int ticks = 75; // 0.1 s at 48 kHz
    // A tick is 64 frames, so 75 ticks are 4800 frames of two channels. The fill value 9 lies
    // outside the sine's range, so samples left unwritten would spoil the peak.
    std::vector<float> out(ticks * 64 * 2, 9.0f);
    ASSERT_EQ(libpd_process_float(ticks, nullptr, out.data()), 0);

    int crossings = 0;
    float peak = 0.0f;
    // Starts at 1 because every frame is compared with the one before it to find a sign change.
    for (size_t frame = 1; frame < out.size() / 2; ++frame) {
        EXPECT_EQ(out[frame * 2], out[frame * 2 + 1]);
        peak = std::max(peak, std::fabs(out[frame * 2]));
        if ((out[frame * 2 - 2] < 0) != (out[frame * 2] < 0))
            ++crossings;
    }
    // 1000 Hz for 0.1 s: 200 sign changes.
    EXPECT_NEAR(crossings, 200, 2);
    EXPECT_NEAR(peak, 1.0f, 1e-3f);

    libpd_closefile(patch);
    libpd_process_float(1, nullptr, out.data());
    // Both calls write to the start of the buffer, so the check below sees the second tick after
    // closing; the rest still holds the sine.
    libpd_process_float(1, nullptr, out.data());
    for (int i = 0; i < 64 * 2; ++i)
        EXPECT_EQ(out[i], 0.0f);
}

TEST(PdEngine, PrintHookInstalledAfterInitSeesConsoleLines)
{
    // Pd is already running, hence -1. The calls below then build the chain from Pd's output
    // through the queue and the concatenator to collect.
    ASSERT_EQ(libpd_queued_init(), -1);
    libpd_apply_printhook();
    libpd_set_queued_printhook(libpd_print_concatenator);
    libpd_set_concatenated_printhook(collect);

    // Reaches the hook only through the queue, in one line.
    post("hello %d", 123);
    EXPECT_TRUE(printed.empty());
    libpd_queued_receive_pd_messages();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "hello 123");
}

TEST(PdEngine, InstanceSlotHoldsTheLastValueSet)
{
    int a = 0, b = 0;
    EXPECT_EQ(libpd_get_instancedata(), nullptr);
    libpd_set_instancedata(&a, nullptr);
    libpd_set_instancedata(&b, nullptr);
    EXPECT_EQ(libpd_get_instancedata(), &b);
    // Clears the slot, which would otherwise keep the address of a local variable after the test.
    libpd_set_instancedata(nullptr, nullptr);
    EXPECT_EQ(libpd_get_instancedata(), nullptr);
}
