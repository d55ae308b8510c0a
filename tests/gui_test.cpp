// Pd's editor GUI, started by the engine start and stopped by stop, on a
// virtual display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::num;
using vorn_test::str;

namespace {

const char *const gui_dir = "/usr/lib/puredata";

// Processes started by this one whose command line runs Pd's GUI script.
int gui_processes()
{
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        // Only the entries of /proc with all-digit names are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The line reads "pid (name) state parent ...", and the name may itself hold spaces or
        // parentheses. Searching from the end copes with that: "42 (a) b) S 7" is cut after the
        // second parenthesis, leaving "S 7". A process that ended since the listing gives an empty
        // line and is skipped.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        // A zombie has exited and merely waits to be reaped, so it does not count as running.
        if (parent != getpid() || state == "Z")
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        // The arguments are separated by zero bytes; reading them all into a std::string lets find
        // look past the first one.
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find("pd-gui") != std::string::npos)
            ++count;
    }
    return count;
}

// Waits up to five seconds for the count to become the wanted one.
bool gui_count_becomes(int wanted)
{
    for (int i = 0; i < 100; ++i) {
        if (gui_processes() == wanted)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

TEST(Gui, StartedByInitAndStoppedByStop)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    Node node;
    node.call("set_gui_path", {str(gui_dir)});
    // Setting the path starts nothing by itself; the process is expected only after init.
    EXPECT_EQ(gui_processes(), 0);
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    EXPECT_TRUE(gui_count_becomes(1));
    node.call("stop");
    EXPECT_TRUE(gui_count_becomes(0));
}

TEST(Gui, NoPathStartsNone)
{
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    // A fixed wait, because polling for 0 would succeed at once and miss an editor that starts
    // late.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(gui_processes(), 0);
}

TEST(Gui, APathClearedAfterTheStartLeavesTheGuiRunning)
{
    Node node;
    node.call("set_gui_path", {str(gui_dir)});
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    ASSERT_TRUE(gui_count_becomes(1));
    node.call("set_gui_path", {str("")});
    node.call("stop");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // With the path cleared, stop is expected to leave the running editor alone, so the count
    // stays at 1.
    EXPECT_EQ(gui_processes(), 1);
}

TEST(Gui, AnEditorThatCannotStartDoesNotStopTheStart)
{
    // Pd would wait for such an editor to connect for ever.
    struct Case {
        const char *what;
        const char *dir;
        bool with_display;
        // The end of the expected stderr line, which follows the folder's name and a colon.
        const char *reason;
    };
    const Case cases[] = {
        {"a folder without the editor", "/tmp", true, "there is no /tmp/tcl/pd-gui.tcl"},
        {"a folder that does not exist", "/nowhere/pd", true, "there is no /nowhere/pd/tcl/pd-gui.tcl"},
        {"no display to show it on", gui_dir, false, "there is no display to show it on"},
    };
    // A copy, since the pointer from getenv need not stay valid once the variable is changed.
    const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Done before init, which is where the display is looked for.
        if (!c.with_display)
            unsetenv("DISPLAY");
        Node node;
        node.call("set_verbose", {Value(true)});
        node.call("set_gui_path", {str(c.dir)});
        vorn_test::printed();
        testing::internal::CaptureStderr();
        EXPECT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("Vorn: Pd's editor cannot start from ") + c.dir + ": " + c.reason), std::string::npos)
            << err;
        EXPECT_EQ(vorn_test::printed().back(), "VORN : Initialized");
        EXPECT_EQ(gui_processes(), 0);
        // fcntl gives -1 for a closed descriptor. Noting the state before stop keeps the check
        // valid when the tests are run with standard input already closed.
        const bool input_open = fcntl(0, F_GETFD) != -1;
        node.call("stop");
        // Stopping an editor that never started closed descriptor 0.
        EXPECT_EQ(fcntl(0, F_GETFD) != -1, input_open);
        setenv("DISPLAY", display.c_str(), 1);
    }
}
