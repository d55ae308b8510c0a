// Opening and closing patches through the node. A patch counts as loaded
// while a list to its receiver "probe" finds someone to deliver to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fifo_guard.hpp"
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

// Sends the builder's current list to "probe" and reads the result: 0 means somebody took it.
// Receiver names belong to the whole process, so this also finds a patch that another node opened,
// and with two instances open it stays true until both are closed.
bool probe_loaded(Node &node) { return node.call_int("finish_list", {str("probe")}) == 0; }

long long open_probe(Node &node) { return node.call_int("openPatch", {str("probe.pd"), str(patches)}); }

} // namespace

TEST(Patches, OpenBeforeAnyStartGivesRisingIdsAndIndependentInstances)
{
    Node node;
    EXPECT_FALSE(probe_loaded(node));
    const long long first = open_probe(node);
    const long long second = open_probe(node);
    const long long sine = node.call_int("openPatch", {str("sine.pd"), str(patches)});
    // Ids are Pd's $0 numbers, which start at 1000, so 0 is free to mean a failed open.
    EXPECT_GE(first, 1000);
    EXPECT_GT(second, first);
    EXPECT_GT(sine, second);

    node.call("closePatch", {num(first)});
    // The second instance still receives, so closing one leaves the other alone.
    EXPECT_TRUE(probe_loaded(node));
    node.call("closePatch", {num(second)});
    EXPECT_FALSE(probe_loaded(node));
    // A closed patch's id is not given out again: the counter goes on past the sine patch's.
    EXPECT_GT(open_probe(node), sine);
}

TEST(Patches, VerboseLogShowsOpenCloseAndFailure)
{
    Node node;
    // The same open, failed open and close as below, but before verbose is set, so nothing may be
    // logged.
    const long long quiet = open_probe(node);
    node.call("openPatch", {str("missing.pd"), str(patches)});
    node.call("closePatch", {num(quiet)});
    EXPECT_TRUE(printed().empty());

    node.call("set_verbose", {Value(true)});
    const long long id = open_probe(node);
    node.call("openPatch", {str("missing.pd"), str(patches)});
    node.call("closePatch", {num(id)});
    // For id 1005 the tag is " [1005]"; a failed open has no id, so its line ends at the name.
    const std::string tag = " [" + std::to_string(id) + "]";
    EXPECT_EQ(printed(), (std::vector<std::string>{"VORN : Opened patch probe.pd" + tag,
                                                    "VORN : Could not open patch missing.pd",
                                                    "VORN : Closed patch probe.pd" + tag}));
}

TEST(Patches, FailedOpensReturnZeroAndLoadNothing)
{
    struct Case {
        const char *name;
        std::string dir;
    };
    const Case cases[] = {
        {"missing.pd", patches},
        {"probe", patches},                  // no extension is added
        {"probe.pd", ""},                    // an empty directory never reaches Pd
        {"probe.pd", "res://tests/patches"}, // engine paths are not translated
        {"probe.pd", patches + "/nowhere"},
        {"", patches},
    };
    Node node;
    node.call("set_verbose", {Value(true)});
    for (const Case &c : cases) {
        // Empties the log, so that each case is compared with its own single line.
        printed();
        EXPECT_EQ(node.call_int("openPatch", {str(c.name), str(c.dir)}), 0) << c.name << " in " << c.dir;
        // For the empty name the expected line ends in the space after "patch".
        EXPECT_EQ(printed(), std::vector<std::string>{"VORN : Could not open patch " + std::string(c.name)});
        EXPECT_FALSE(probe_loaded(node));
    }
}

TEST(Patches, ClosingAnUnknownIdDoesNothing)
{
    Node node;
    const long long id = open_probe(node);
    node.call("set_verbose", {Value(true)});
    printed();
    // The result of a failed open, a negative, an id not yet given out, one below Pd's first and
    // the largest 32-bit int: none belongs to this node.
    for (long long unknown : {0LL, -1LL, id + 1, 999LL, 2147483647LL})
        node.call("closePatch", {num(unknown)});
    EXPECT_TRUE(printed().empty());
    EXPECT_TRUE(probe_loaded(node));

    // The first close is real and logs a line, which printed() drops; the second finds the id gone
    // and stays silent.
    node.call("closePatch", {num(id)});
    printed();
    node.call("closePatch", {num(id)});
    EXPECT_TRUE(printed().empty());
}

TEST(Patches, AnotherNodesIdsAreNotClosed)
{
    Node a;
    Node b;
    const long long id = open_probe(a);
    b.call("closePatch", {num(id)});
    EXPECT_TRUE(probe_loaded(b));
    a.call("closePatch", {num(id)});
    EXPECT_FALSE(probe_loaded(b));
}

TEST(Patches, FolderWithTextBeyondAsciiOpens)
{
    // The names mix ASCII with UTF-8 sequences of two, three and four bytes.
    for (const char *leaf : {"Kl\xC3\xA4nge \xE2\x82\xAC", "\xC4\x80-\xF0\x9F\x8E\xB5"}) {
        ScratchDir dir(leaf);
        fs::copy_file(fs::path(patches) / "probe.pd", dir.path / "probe.pd");
        Node node;
        const long long id = node.call_int("openPatch", {str("probe.pd"), str(dir.path.u8string())});
        EXPECT_GT(id, 0) << leaf;
        EXPECT_TRUE(probe_loaded(node));
        node.call("closePatch", {num(id)});
    }
}

TEST(Patches, FileNameWithTextBeyondAsciiOpens)
{
    ScratchDir dir("plain");
    const std::string name = "\xC3\xA9t\xC3\xA9.pd";
    // u8path reads these bytes as UTF-8, so the file on disk has the very name the node is given
    // below.
    fs::copy_file(fs::path(patches) / "probe.pd", dir.path / fs::u8path(name));
    Node node;
    node.call("set_verbose", {Value(true)});
    printed();
    const long long id = node.call_int("openPatch", {str(name), str(dir.path.u8string())});
    ASSERT_GT(id, 0);
    EXPECT_EQ(printed(), std::vector<std::string>{"VORN : Opened patch " + name + " [" + std::to_string(id) + "]"});
}

TEST(Patches, ShortFileNamesOpen)
{
    ScratchDir dir("short");
    // Names of one, two and three characters, none longer than ".pd" itself; they open as given,
    // with no extension needed.
    for (const char *name : {"p", "ab", "a.p"})
        fs::copy_file(fs::path(patches) / "probe.pd", dir.path / name);
    Node node;
    node.call("set_verbose", {Value(true)});
    for (const std::string name : {"p", "ab", "a.p"}) {
        printed();
        const long long id = node.call_int("openPatch", {str(name), str(dir.path.u8string())});
        ASSERT_GT(id, 0) << name;
        EXPECT_EQ(printed(), std::vector<std::string>{"VORN : Opened patch " + name + " [" + std::to_string(id) + "]"});
        node.call("closePatch", {num(id)});
        EXPECT_EQ(printed(), std::vector<std::string>{"VORN : Closed patch " + name + " [" + std::to_string(id) + "]"});
    }
}

TEST(Patches, WhatIsNotARegularFileDoesNotOpen)
{
    ScratchDir dir("odd");
    fs::copy_file(fs::path(patches) / "probe.pd", dir.path / "probe.pd");
    // Opening a FIFO to read waits for a writer, and /dev/zero below has no end, so an open that
    // did not look at the file's type first could hang the test.
    vorn_test::FifoGuard fifo(dir.path / "fifo.pd");
    vorn_test::FifoGuard linked_fifo(dir.path / "elsewhere");
    // The link's own name ends in .pd but its target is a FIFO, so the type must be judged after
    // following the link; link.pd, a link to a real patch, does open.
    fs::create_symlink(dir.path / "elsewhere", dir.path / "link_to_fifo.pd");
    fs::create_directory(dir.path / "folder.pd");
    fs::create_symlink("/dev/zero", dir.path / "zero.pd");
    fs::create_directory_symlink(dir.path / "folder.pd", dir.path / "link_to_folder.pd");
    fs::create_symlink(dir.path / "probe.pd", dir.path / "link.pd");
    Node node;
    node.call("set_verbose", {Value(true)});
    for (const std::string name : {"fifo.pd", "link_to_fifo.pd", "folder.pd", "zero.pd", "link_to_folder.pd"}) {
        printed();
        EXPECT_EQ(node.call_int("openPatch", {str(name), str(dir.path.string())}), 0) << name;
        EXPECT_EQ(printed(), std::vector<std::string>{"VORN : Could not open patch " + name});
    }
    EXPECT_FALSE(fifo.released());
    EXPECT_FALSE(linked_fifo.released());
    // The refused names left no patch behind, so the true result further down comes from link.pd.
    EXPECT_FALSE(probe_loaded(node));
    // A link to a patch file opens it.
    const long long id = node.call_int("openPatch", {str("link.pd"), str(dir.path.string())});
    EXPECT_GT(id, 0);
    EXPECT_TRUE(probe_loaded(node));
    node.call("closePatch", {num(id)});
}
