// Faults from outside: the audio server dying under a running stream, a
// patch file gone between two opens, malformed patch files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "jack_recorder.hpp"
#include "own_jack_server.hpp"
#include "signal_measure.hpp"
#include "scratch_dir.hpp"
#include "vorn_host.hpp"

using host::Value;
using vorn_test::Node;
using vorn_test::ScratchDir;
using vorn_test::num;
using vorn_test::printed;
using vorn_test::str;

namespace fs = std::filesystem;

namespace {

const std::string patches = VORN_TEST_PATCHES;

// A new recorder is opened on each call, so the measurement also works after the server was
// replaced. Without a connection the result is -1, which fails the callers' checks against 0.3.
// Just the first recorded channel is measured.
double loudness(Node &)
{
    host::JackRecorder recorder({"vorn:outport 0", "vorn:outport 1"});
    if (!recorder.connected())
        return -1;
    return host::rms(recorder.record_steady(0.2)[0]);
}

} // namespace

TEST(Faults, TheAudioServerDiesUnderARunningStream)
{
    vorn_test::OwnJackServer server;
    ASSERT_TRUE(server.start());
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    ASSERT_GT(node.call_int("openPatch", {str("tone.pd"), str(patches)}), 0);
    node.call("computeAudio", {Value(true)});
    node.call("set_volume", {Value(1.0)});
    node.call("streamstart");
    ASSERT_GT(loudness(node), 0.3);

    server.kill_it();
    // The pause lets the node's side meet the loss of its server before the calls below are made.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The node lives on: its methods answer, stop closes what is left.
    EXPECT_EQ(node.call("has_message").type(), GODOT_VARIANT_TYPE_BOOL);
    // The results of these calls go unchecked: what counts is that each returns while the server
    // is dead.
    node.call("set_volume", {Value(1.0)});
    node.call("get_available_output_devices");
    node.call("stop");
    server.stop();

    // With a server back, a new start brings the sound back.
    ASSERT_TRUE(server.start());
    // The same node starts again, and tone.pd is not opened a second time nor the volume set
    // again. Sound here therefore also shows that the patch and the volume outlived the dead
    // stream.
    EXPECT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    node.call("streamstart");
    node.call("computeAudio", {Value(true)});
    EXPECT_GT(loudness(node), 0.3);
    node.call("stop");
}

TEST(Faults, APatchFileRemovedBetweenTwoOpens)
{
    // The test deletes a file, so it works on a copy and leaves the shared patches alone.
    ScratchDir dir;
    fs::copy_file(fs::path(patches) / "probe.pd", dir.path / "gone.pd");
    Node node;
    node.call("set_verbose", {Value(true)});
    const long long first = node.call_int("openPatch", {str("gone.pd"), str(dir.path.string())});
    ASSERT_GT(first, 0);
    fs::remove(dir.path / "gone.pd");
    // Discards the lines printed so far, so that the comparison below sees those of the failing
    // open alone.
    printed();
    EXPECT_EQ(node.call_int("openPatch", {str("gone.pd"), str(dir.path.string())}), 0);
    // One line is expected although verbose is on: Pd's own error waits in the queue until a poll,
    // and nothing polls here.
    EXPECT_EQ(printed(), std::vector<std::string>{"VORN : Could not open patch gone.pd"});
    // The first instance is still loaded, and closes.
    EXPECT_EQ(node.call_int("finish_list", {str("probe")}), 0);
    node.call("closePatch", {num(first)});
    // The receiver "probe" exists only while the patch is loaded, so finish_list turns from 0 to
    // -1 once the first instance is closed.
    EXPECT_EQ(node.call_int("finish_list", {str("probe")}), -1);
}

TEST(Faults, MalformedPatchFilesLeaveTheEngineWorking)
{
    // Since 7919 is odd, the low byte runs through all 256 values before it repeats: 0, 239, 222
    // and so on. The 4096 bytes hold each value 16 times, zero bytes, newlines and semicolons
    // included, and are the same on every run.
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) & 0xff);
    std::string nested = "#N canvas 0 50 450 300 12;\n";
    for (int i = 0; i < 500; ++i)
        nested += "#N canvas 0 50 450 300 sub" + std::to_string(i) + " 0;\n";
    // Canvases close innermost first, so the names count down from sub499 to sub0.
    for (int i = 0; i < 500; ++i)
        nested += "#X restore 10 10 pd sub" + std::to_string(499 - i) + ";\n";
    std::string huge = "#N canvas 0 50 450 300 12;\n";
    for (int i = 0; i < 20000; ++i)
        huge += "#X obj 10 " + std::to_string(i) + " f " + std::to_string(i) + ";\n";
    // Each restore closes a canvas that no line before it opened.
    std::string restores = "#N canvas 0 50 450 300 12;\n";
    for (int i = 0; i < 50; ++i)
        restores += "#X restore 10 10 pd nothing;\n";
    // The field opens says whether openPatch must give an id above 0; the text may be broken and
    // still open, as the truncated and badly connected ones do.
    struct Case {
        const char *name;
        std::string text;
        bool opens;
    };
    const Case cases[] = {
        {"empty.pd", "", false},
        {"truncated.pd", "#N canvas 0 50 450 300 12;\n#X obj 30 30 r pro", true},
        {"binary.pd", binary, false},
        {"nested.pd", nested, true},
        {"huge.pd", huge, true},
        {"unbalanced.pd", restores, false},
        {"bad_connect.pd", "#N canvas 0 50 450 300 12;\n#X obj 30 30 f;\n#X connect 0 0 7 0;\n#X connect -1 9 0 0;\n", true},
        {"no_canvas.pd", "#X obj 30 30 f;\n#X connect 0 0 0 0;\n", false},
    };
    ScratchDir dir;
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.text);
        const long long id = node.call_int("openPatch", {str(c.name), str(dir.path.string())});
        EXPECT_EQ(id > 0, c.opens) << id;
        node.call("has_message");
        // Called for failed opens too, so closing id 0 must leave the engine working as well.
        node.call("closePatch", {num(id)});
        // The engine still opens and runs a good patch.
        const long long good = node.call_int("openPatch", {str("echo.pd"), str(patches)});
        ASSERT_GT(good, 0);
        node.call("start_message", {num(1)});
        node.call("add_float", {Value(5.0)});
        ASSERT_EQ(node.call_int("finish_list", {str("echo")}), 0);
        ASSERT_TRUE(node.call("has_message").as_bool());
        EXPECT_EQ(node.call("get_next").items().at(0).as_real(), 5.0);
        // Empties the queue, so that the next case's get_next cannot meet a list left over from
        // this one.
        while (node.call("has_message").as_bool())
            node.call("get_next");
        node.call("closePatch", {num(good)});
    }
}

TEST(Faults, AFileThatMakesNoPatchSendsNoStrayLoadbang)
{
    ScratchDir dir;
    dir.write("empty.pd", "");
    Node node;
    ASSERT_EQ(node.call_int("init", {num(0), num(2), num(48000), num(256)}), 0);
    // Counts the waiting lists that hold exactly one element and empties the queue on the way, so
    // each call counts just what came since the last.
    auto loadbangs = [&] {
        int n = 0;
        while (node.call("has_message").as_bool())
            n += node.call("get_next").items().size() == 1;
        return n;
    };
    // Throws away whatever the start left in the queue.
    loadbangs();
    const long long id = node.call_int("openPatch", {str("loadbang.pd"), str(patches)});
    ASSERT_GT(id, 0);
    EXPECT_EQ(loadbangs(), 1);
    // Pd sent the next empty file's loadbang to the last canvas it left: this one.
    EXPECT_EQ(node.call_int("openPatch", {str("empty.pd"), str(dir.path.string())}), 0);
    EXPECT_EQ(loadbangs(), 0);
    // And once that canvas was freed, to freed memory.
    node.call("closePatch", {num(id)});
    EXPECT_EQ(node.call_int("openPatch", {str("empty.pd"), str(dir.path.string())}), 0);
    EXPECT_EQ(node.call_int("openPatch", {str("loadbang.pd"), str(patches)}) > 0, true);
    // Nothing was polled since the close, so this count covers the empty file's open as well: a
    // stray loadbang from it would make the sum 2.
    EXPECT_EQ(loadbangs(), 1);
}
